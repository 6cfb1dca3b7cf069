// One raw gift message of the live platform's client, read into the agent gift event.
// Member names change between client versions, so each value is read from a fixed list
// of candidates and the first usable one wins. Nothing here throws.

// A dotted path read without trusting any level to be an object.
function read(source, path) {
  let value = source;
  for (const key of path.split('.')) {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return undefined;
    try {
      value = value[key];
    } catch {
      return undefined;
    }
  }
  return value;
}

function textOf(value) {
  try {
    return String(value).trim();
  } catch {
    return '';
  }
}

function firstText(candidates) {
  for (const value of candidates) {
    if (value === undefined || value === null) continue;
    const text = textOf(value);
    if (text !== '') return text;
  }
  return null;
}

function firstInteger(candidates) {
  for (const value of candidates) {
    if (typeof value === 'number' && Number.isInteger(value)) return value;
    if (typeof value === 'string' && /^[0-9]+$/.test(value) && Number.isFinite(Number(value))) return Number(value);
  }
  return null;
}

function numericReading(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') return Number(value);
  if (typeof value === 'bigint') return Number(value);
  return NaN;
}

// Seconds, milliseconds or microseconds since 1970, told apart by size.
export function toEpochMs(...values) {
  const found = values.map(numericReading).find((n) => Number.isFinite(n) && n > 0);
  if (found === undefined) return null;
  if (found > 1e15) return Math.round(found / 1000);
  if (found > 1e11) return Math.round(found);
  return Math.round(found * 1000);
}

const isObject = (value) => value !== null && typeof value === 'object';

export function normalizeLiveGift(payload, context) {
  if (!isObject(payload)) return null;
  const from = (path) => read(payload, path);
  const id = firstText([from('msgId'), from('common.msgId'), from('id'), from('messageId')]);
  if (id === null) return null;
  const units = firstInteger([from('repeatCount'), from('repeat_count'), from('comboCount'), from('count')]);
  const user = [from('user'), from('userDetails')].find(isObject) ?? {};
  const repeatEnd = [from('repeatEnd'), from('repeat_end')].find((value) => value !== undefined && value !== null);
  const sessionId = read(context, 'sessionId');
  const account = read(context, 'account');
  return {
    id,
    giftId: firstText([from('giftId'), from('gift_id'), from('gift.giftId'), from('gift.id')]),
    name: firstText([from('giftName'), from('gift.name'), from('gift.giftName'), from('giftDetails.giftName'), from('giftDetails.name')]),
    units: units === null || units <= 0 ? 1 : units,
    repeatEnd: Boolean(repeatEnd),
    viewer: firstText([read(user, 'uniqueId'), read(user, 'unique_id'), from('uniqueId'), from('userId')]) ?? '',
    viewerId: firstText([read(user, 'userId'), read(user, 'id'), from('userId')]),
    roomId: firstText([from('roomId'), from('room_id'), read(context, 'roomId')]),
    sessionId: typeof sessionId === 'string' ? sessionId : '',
    account: typeof account === 'string' ? account : '',
    timestamp: toEpochMs(from('timestamp'), from('createTime'), from('common.createTime')),
  };
}
