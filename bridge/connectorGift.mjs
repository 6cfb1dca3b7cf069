// Adapts the connector's gift message (the decoded platform message, or the flat shape of
// older clients and recordings) so that the gift mapping finds sender, ids, names and times.
//
// Streaks: a streakable gift arrives as a run of progress messages whose repeat count is
// cumulative. The engine credits the growth of the count per event id, so every message of
// one streak must carry one id, and a later streak another. The platform's message ids and
// combo group ids cannot carry that: they change within a run, and absent fields decode as
// "0". A streak is therefore told by its sender and gift, its counts and the platform's
// send times: a message belongs to the current streak unless time moved on while the count
// did not grow, the streak had ended before it was sent, or the sender went quiet for long.
// Duplicates, reorders and replays carry their original send time, so they land in the
// streak they came from; a lost end does not hold up the next streak.
import { valueText } from '../web/js/valueText.mjs';
import { toEpochMs } from './tiktokGiftPayload.mjs';

const isObject = (value) => value !== null && typeof value === 'object';

function firstPresent(...values) {
  return values.find((value) => value !== undefined && value !== null && value !== '');
}

const asText = (value) => valueText(value).trim();
// Ids decode as "0" when the platform left them out.
const idText = (...values) => values.map(asText).find((text) => text !== '' && text !== '0') ?? '';

// The platform marks streakable gifts with type 1 on the gift (newer) or as giftType (older);
// a message without any type (no gift struct, or a type that decoded as 0) may be either.
export function streakKind(raw) {
  const type = Number(firstPresent(raw.gift?.type, raw.giftType, raw.giftDetails?.giftType, raw.extendedGiftInfo?.type) ?? 0);
  if (type === 1) return 'streak';
  return type === 0 || Number.isNaN(type) ? 'unknown' : 'single';
}

function readSender(raw) {
  const user = isObject(raw.user) ? raw.user : isObject(raw.userDetails) ? raw.userDetails : {};
  return {
    uniqueId: asText(firstPresent(user.uniqueId, user.unique_id, user.displayId, user.display_id, raw.uniqueId)),
    userId: idText(user.userId, user.id, user.idStr, raw.userId),
    nickname: asText(firstPresent(user.nickname, raw.nickname)),
  };
}

const isEnd = (raw) => Boolean(firstPresent(raw.repeatEnd, raw.repeat_end)) && Number(firstPresent(raw.repeatEnd, raw.repeat_end)) !== 0;

const countOf = (raw) => {
  const count = Number(firstPresent(raw.repeatCount, raw.repeat_count, raw.comboCount));
  return Number.isInteger(count) && count > 0 ? count : 1;
};

// Senders and gifts whose streaks are remembered; the least recently seen pair goes first.
const MAX_STREAK_KEYS = 10000;
// Streaks kept per sender and gift, so a late replay still finds the streak it came from.
const STREAKS_PER_KEY = 4;
// Message ids kept per streak: enough for a replayed batch, bounded for a streak of thousands.
const IDS_PER_STREAK = 64;
// A sender quiet this long has ended the streak even when the end message was lost. Splitting
// one streak would credit its whole count again, so this errs on the long side.
export const STREAK_QUIET_MS = 30000;

// Whether a message with send time `at` continues the streak `last` (both times known).
function continuesTimed(last, { count, end, at }) {
  if (last.ended) return at <= last.lastAt;
  if (at - last.lastAt > STREAK_QUIET_MS) return false;
  if (count > last.units || at <= last.lastAt) return true;
  return end && count === last.units;
}

// Without send times only the counts tell, and arrival time stands in for the quiet gap.
function continuesUntimed(last, { count, end, arrival }) {
  if (arrival - last.arrival > STREAK_QUIET_MS) return false;
  if (last.ended) return end && count === last.endUnits;
  return count >= last.units;
}

export function createGiftAdapter({ clock = Date.now } = {}) {
  // Per sender and gift: the latest streaks, oldest first.
  const streaksByKey = new Map();

  function streaksOf(key) {
    const streaks = streaksByKey.get(key) ?? [];
    streaksByKey.delete(key);
    streaksByKey.set(key, streaks);
    if (streaksByKey.size > MAX_STREAK_KEYS) streaksByKey.delete(streaksByKey.keys().next().value);
    return streaks;
  }

  function open(streaks, message) {
    const streak = {
      number: (streaks.at(-1)?.number ?? 0) + 1,
      units: 0,
      endUnits: 0,
      ended: false,
      firstAt: message.at,
      lastAt: message.at,
      arrival: message.arrival,
      msgIds: new Set(),
    };
    streaks.push(streak);
    if (streaks.length > STREAKS_PER_KEY) streaks.shift();
    return streak;
  }

  function find(streaks, message) {
    const known = message.msgId && streaks.find((streak) => streak.msgIds.has(message.msgId));
    if (known) return known;
    const last = streaks.at(-1);
    if (!last) return open(streaks, message);
    if (message.at === null || last.lastAt === null) return continuesUntimed(last, message) ? last : open(streaks, message);
    // Sent before the latest streak began: it belongs to an earlier one.
    if (last.firstAt !== null && message.at < last.firstAt) {
      return streaks.findLast((streak) => streak.firstAt !== null && streak.firstAt <= message.at) ?? streaks[0];
    }
    return continuesTimed(last, message) ? last : open(streaks, message);
  }

  function record(streak, { count, end, at, arrival, msgId }) {
    streak.units = Math.max(streak.units, count);
    if (at !== null) {
      streak.firstAt = streak.firstAt === null ? at : Math.min(streak.firstAt, at);
      streak.lastAt = streak.lastAt === null ? at : Math.max(streak.lastAt, at);
    }
    streak.arrival = Math.max(streak.arrival, arrival);
    if (end) {
      streak.ended = true;
      streak.endUnits = Math.max(streak.endUnits, count);
    }
    if (msgId && !streak.msgIds.has(msgId)) {
      streak.msgIds.add(msgId);
      if (streak.msgIds.size > IDS_PER_STREAK) streak.msgIds.delete(streak.msgIds.values().next().value);
    }
  }

  // The event id of a message that may belong to a streak, or null when nothing identifies it.
  function streakId(raw, sender, giftKey, msgId) {
    const who = sender.userId || sender.uniqueId;
    if (!giftKey || (!who && !msgId)) return null;
    const key = `${who || 'anon'}:${giftKey}`;
    const message = {
      count: countOf(raw),
      end: isEnd(raw),
      at: toEpochMs(raw.common?.createTime, raw.createTime, raw.timestamp),
      arrival: clock(),
      msgId,
    };
    const streak = find(streaksOf(key), message);
    record(streak, message);
    return `streak:${key}:${streak.number}`;
  }

  return function adapt(raw) {
    if (!isObject(raw)) return raw;
    const sender = readSender(raw);
    const giftId = idText(raw.giftId, raw.gift_id, raw.gift?.id, raw.giftDetails?.id, raw.extendedGiftInfo?.id);
    const giftName = firstPresent(raw.giftName, raw.gift?.name, raw.giftDetails?.giftName, raw.extendedGiftInfo?.name);
    const msgId = idText(raw.msgId, raw.common?.msgId, raw.id, raw.messageId);
    const kind = streakKind(raw);
    // A single gift is its own message; without a message id it is still told apart by time.
    const byStreak = kind !== 'single' || msgId === '';
    const eventId = (byStreak && streakId(raw, sender, giftId || asText(giftName), msgId)) || msgId || undefined;
    return {
      msgId: eventId,
      giftId: giftId || undefined,
      giftName,
      repeatCount: firstPresent(raw.repeatCount, raw.repeat_count, raw.comboCount),
      repeatEnd: isEnd(raw),
      user: { uniqueId: sender.uniqueId, userId: sender.userId, nickname: sender.nickname },
      roomId: idText(raw.roomId, raw.room_id, raw.common?.roomId) || undefined,
      timestamp: firstPresent(raw.timestamp, raw.createTime, raw.common?.createTime),
    };
  };
}

function firstImage(raw) {
  for (const image of [raw.image, raw.icon, raw.giftImage]) {
    if (!isObject(image)) continue;
    const list = firstPresent(image.url_list, image.urlList, image.urls);
    if (Array.isArray(list) && typeof list[0] === 'string') return list[0];
    if (typeof image.giftPictureUrl === 'string') return image.giftPictureUrl;
  }
  return typeof raw.giftPictureUrl === 'string' ? raw.giftPictureUrl : null;
}

// The room's gift list as catalogue entries (id, name, picture, price), one per gift id.
export function toCatalogGifts(list) {
  const source = Array.isArray(list) ? list : Array.isArray(list?.gifts) ? list.gifts : [];
  const byId = new Map();
  for (const raw of source) {
    if (!isObject(raw)) continue;
    const giftId = asText(firstPresent(raw.id, raw.giftId, raw.gift_id));
    const name = asText(firstPresent(raw.name, raw.giftName, raw.gift_name));
    if (giftId === '' || name === '' || byId.has(giftId)) continue;
    const diamonds = firstPresent(raw.diamond_count, raw.diamondCount, raw.diamonds);
    byId.set(giftId, { giftId, name, imageUrl: firstImage(raw), diamonds: Number.isInteger(diamonds) ? diamonds : null });
  }
  return [...byId.values()];
}
