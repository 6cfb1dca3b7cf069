// A side's public title is its vote number; labels such as "Azul" never reach the stage.
export function boardHeadline(snap) {
  const sequence = snap?.sequence;
  return sequence === null || sequence === undefined ? '' : String(sequence);
}
