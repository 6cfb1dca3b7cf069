// Loaded into the live agent by the soak benchmark (NODE_OPTIONS=--import): counts the lines the agent
// writes on both streams, and its gift lines, into the JSON file named by VOXA_SOAK_LINE_COUNT a few
// times a second, so the benchmark can compare what the agent printed with what reached the windows.
import { writeFileSync } from 'node:fs';

const file = process.env.VOXA_SOAK_LINE_COUNT;
const GIFT_PREFIX = '{"type":"gift"';
const counts = { lines: 0, gifts: 0 };

// Each stream keeps its unfinished line until the next write.
function counter() {
  let rest = '';
  return (chunk) => {
    const text = rest + String(chunk);
    const lines = text.split('\n');
    rest = lines.pop();
    for (const line of lines) {
      counts.lines += 1;
      if (line.startsWith(GIFT_PREFIX)) counts.gifts += 1;
    }
  };
}

function wrap(stream) {
  const write = stream.write.bind(stream);
  const count = counter();
  stream.write = (chunk, ...rest) => {
    count(chunk);
    return write(chunk, ...rest);
  };
}

if (file) {
  wrap(process.stdout);
  wrap(process.stderr);
  const save = () => writeFileSync(file, JSON.stringify(counts));
  setInterval(save, 250).unref();
  process.on('exit', save);
}
