// Adapts the connector's gift message (the decoded platform message, or the flat shape of
// older clients and recordings) so that the gift mapping finds sender, ids, names and times.
//
// Streaks: a streakable gift arrives as a run of progress messages whose repeat count is
// cumulative, and the platform does not promise one message id across the run. The engine
// credits the growth of the count per event id, so every message of one streak must carry
// the same id: sender, gift and combo group. Without a group id the adapter numbers the
// sender's streaks of that gift itself, a new one after each end-of-streak message.
import { valueText } from '../web/js/valueText.mjs';

const isObject = (value) => value !== null && typeof value === 'object';

function firstPresent(...values) {
  return values.find((value) => value !== undefined && value !== null && value !== '');
}

const asText = (value) => valueText(value).trim();

// The platform marks streakable gifts with type 1 on the gift (newer) or as giftType (older).
export function isStreakable(raw) {
  const type = firstPresent(raw.gift?.type, raw.giftType, raw.giftDetails?.giftType, raw.extendedGiftInfo?.type);
  return Number(type) === 1;
}

function readSender(raw) {
  const user = isObject(raw.user) ? raw.user : isObject(raw.userDetails) ? raw.userDetails : {};
  return {
    uniqueId: asText(firstPresent(user.uniqueId, user.unique_id, user.displayId, user.display_id, raw.uniqueId)),
    userId: asText(firstPresent(user.userId, user.id, user.idStr, raw.userId)),
    nickname: asText(firstPresent(user.nickname, raw.nickname)),
  };
}

const isEnd = (raw) => Boolean(firstPresent(raw.repeatEnd, raw.repeat_end)) && Number(firstPresent(raw.repeatEnd, raw.repeat_end)) !== 0;

// Streak numbers kept per sender and gift; the oldest pair is forgotten beyond this.
const MAX_STREAK_KEYS = 10000;

export function createGiftAdapter() {
  // Per sender and gift: the number of the current streak when the platform gives no group id.
  const streakNumbers = new Map();

  function remember(key, number) {
    streakNumbers.delete(key);
    streakNumbers.set(key, number);
    if (streakNumbers.size > MAX_STREAK_KEYS) streakNumbers.delete(streakNumbers.keys().next().value);
  }

  function streakId(raw, sender, giftId) {
    const who = sender.userId || sender.uniqueId;
    if (!who || !giftId) return null;
    const group = asText(firstPresent(raw.groupId, raw.group_id));
    if (group !== '' && group !== '0') return `streak:${who}:${giftId}:${group}`;
    const key = `${who}:${giftId}`;
    const number = streakNumbers.get(key) ?? 1;
    remember(key, isEnd(raw) ? number + 1 : number);
    return `streak:${key}:n${number}`;
  }

  return function adapt(raw) {
    if (!isObject(raw)) return raw;
    const sender = readSender(raw);
    const giftId = asText(firstPresent(raw.giftId, raw.gift_id, raw.gift?.id, raw.giftDetails?.id, raw.extendedGiftInfo?.id));
    const messageId = firstPresent(raw.msgId, raw.common?.msgId, raw.id, raw.messageId);
    const eventId = (isStreakable(raw) && streakId(raw, sender, giftId)) || messageId;
    return {
      msgId: eventId,
      giftId: giftId || undefined,
      giftName: firstPresent(raw.giftName, raw.gift?.name, raw.giftDetails?.giftName, raw.extendedGiftInfo?.name),
      repeatCount: firstPresent(raw.repeatCount, raw.repeat_count, raw.comboCount),
      repeatEnd: isEnd(raw),
      user: { uniqueId: sender.uniqueId, userId: sender.userId, nickname: sender.nickname },
      roomId: firstPresent(raw.roomId, raw.room_id, raw.common?.roomId),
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
