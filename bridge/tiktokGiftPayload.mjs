// One raw gift message of the live platform's client, read into the agent gift event.
// Member names change between client versions, so each value is read from a fixed list
// of candidates and the first usable one wins. Nothing here throws.
import { valueText } from '../web/js/valueText.mjs';

// A path read without trusting any level to be an object.
function read(source, keys) {
  let value = source;
  for (let i = 0; i < keys.length; i += 1) {
    if (value === null || typeof value !== 'object') return undefined;
    value = value[keys[i]];
  }
  return value;
}

// Candidates are paths into one of the sources: 0 the payload, 1 the sending user, 2 the context.
function firstText(sources, candidates) {
  for (const [from, keys] of candidates) {
    const value = read(sources[from], keys);
    if (value === undefined || value === null) continue;
    const text = valueText(value).trim();
    if (text !== '') return text;
  }
  return null;
}

function firstInteger(sources, candidates) {
  for (const [from, keys] of candidates) {
    const value = read(sources[from], keys);
    if (typeof value === 'number' && Number.isInteger(value)) return value;
    if (typeof value === 'string' && /^[0-9]+$/.test(value) && Number.isFinite(Number(value))) return Number(value);
  }
  return null;
}

function firstPresent(sources, candidates) {
  for (const [from, keys] of candidates) {
    const value = read(sources[from], keys);
    if (value !== undefined && value !== null) return value;
  }
  return undefined;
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

const PAYLOAD = 0;
const USER = 1;
const CONTEXT = 2;
const from = (source, ...list) => list.map((path) => [source, path.split('.')]);
const ID = from(PAYLOAD, 'msgId', 'common.msgId', 'id', 'messageId');
const UNITS = from(PAYLOAD, 'repeatCount', 'repeat_count', 'comboCount', 'count');
const GIFT_ID = from(PAYLOAD, 'giftId', 'gift_id', 'gift.giftId', 'gift.id');
const NAME = from(PAYLOAD, 'giftName', 'gift.name', 'gift.giftName', 'giftDetails.giftName', 'giftDetails.name');
const REPEAT_END = from(PAYLOAD, 'repeatEnd', 'repeat_end');
const VIEWER = [...from(USER, 'uniqueId', 'unique_id'), ...from(PAYLOAD, 'uniqueId', 'userId')];
const VIEWER_ID = [...from(USER, 'userId', 'id'), ...from(PAYLOAD, 'userId')];
const ROOM = [...from(PAYLOAD, 'roomId', 'room_id'), ...from(CONTEXT, 'roomId')];
const TIME = from(PAYLOAD, 'timestamp', 'createTime', 'common.createTime');

function mapGift(payload, context) {
  const sources = [payload, null, context];
  const id = firstText(sources, ID);
  if (id === null) return null;
  const units = firstInteger(sources, UNITS);
  sources[USER] = isObject(payload.user) ? payload.user : isObject(payload.userDetails) ? payload.userDetails : {};
  const sessionId = read(context, ['sessionId']);
  const account = read(context, ['account']);
  const [timestamp, createTime, commonCreateTime] = TIME.map(([, keys]) => read(payload, keys));
  return {
    id,
    giftId: firstText(sources, GIFT_ID),
    name: firstText(sources, NAME),
    units: units === null || units <= 0 ? 1 : units,
    repeatEnd: Boolean(firstPresent(sources, REPEAT_END)),
    viewer: firstText(sources, VIEWER) ?? '',
    viewerId: firstText(sources, VIEWER_ID),
    roomId: firstText(sources, ROOM),
    sessionId: typeof sessionId === 'string' ? sessionId : '',
    account: typeof account === 'string' ? account : '',
    timestamp: toEpochMs(timestamp, createTime, commonCreateTime),
  };
}

export function normalizeLiveGift(payload, context) {
  if (!isObject(payload)) return null;
  try {
    return mapGift(payload, context);
  } catch {
    // A member that throws when read (a hostile getter) makes the payload unusable.
    return null;
  }
}
