// Canvas scale and fingertip placement, in plain numbers so they run without a browser.

export const STAGE_WIDTH = 430;
export const STAGE_HEIGHT = 764;

// Where the fingertip lies inside the arm box, in canvas pixels.
export const FINGERTIP = Object.freeze({ x: 33, y: 7 });

// The whole canvas fits the window; bars appear on the longer axis.
export function stageScale(width, height) {
  return Math.min(width / STAGE_WIDTH, height / STAGE_HEIGHT);
}

// Translation that puts the fingertip on the centre of the key as drawn. Boxes are in window
// pixels (tilt and canvas scale included); the wrapper's layout width undoes the canvas scale.
export function fingerTranslation(keyBox, wrapBox, wrapLayoutWidth, armTop) {
  const scale = wrapLayoutWidth > 0 && wrapBox.width > 0 ? wrapBox.width / wrapLayoutWidth : 1;
  return {
    x: (keyBox.left - wrapBox.left + keyBox.width / 2) / scale - FINGERTIP.x,
    y: (keyBox.top - wrapBox.top + keyBox.height / 2) / scale - armTop - FINGERTIP.y,
  };
}
