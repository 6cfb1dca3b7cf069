// Loaded before the agent in a test: once the agent has taken over its output streams,
// prints the signing key every way a library or the runtime could, then fails uncaught.
const key = process.env.SIGN_API_KEY;
const untouched = process.stdout.write;
const poll = setInterval(() => {
  if (process.stdout.write === untouched) return;
  clearInterval(poll);
  console.log('conectando com a chave', key);
  console.error(`erro: ${key}`);
  process.stderr.write(`escrita direta ${key}\n`);
  process.emitWarning(`aviso com ${key}`);
  setTimeout(() => {
    throw new Error(`falha sem tratamento ${key}`);
  }, 20);
}, 5);
