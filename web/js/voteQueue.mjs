// The queue a vote waits in until its machine types it, shared by gifts and paid votes. A full
// queue folds the newcomer into its last vote: nothing is dropped, nothing counted twice.
/** @import { IngestionResult, Voxa } from './records.mjs' */

export const MAX_QUEUE_PER_VOXA = 12;

/** @type {(reason: string) => IngestionResult} */
export const refused = (reason) => ({ accepted: false, reason });

export const viewerOf = (event) => event.viewer || '@anon';

// Every gifter a folded vote stands for, each named once, the first sender first.
function addGifter(vote, viewer) {
  vote.viewers ??= [vote.viewer];
  if (vote.viewers.at(-1) !== viewer && !vote.viewers.includes(viewer)) vote.viewers.push(viewer);
}

// Folds an arriving vote into the last waiting one: its counts add up and the newest sender is shown;
// the waiting vote keeps its own animation, effect, speed, sound and test flag.
export function fold(last, units, points, merged, giftName, viewer) {
  addGifter(last, viewer);
  last.units += units;
  last.points += points;
  last.grouped = true;
  last.merged += merged;
  last.giftName = giftName;
  last.viewer = viewer;
}

/**
 * Appends while there is room, else folds. Answers whether it folded.
 * @param {Voxa} voxa
 * @param {any} vote
 */
export function enqueue(voxa, vote) {
  if (voxa.queue.length < MAX_QUEUE_PER_VOXA) {
    voxa.queue.push(vote);
    return false;
  }
  fold(voxa.queue[voxa.queue.length - 1], vote.units, vote.points, 1, vote.giftName, vote.viewer);
  return true;
}
