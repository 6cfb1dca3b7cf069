// The one way scripts build elements. Text children become text nodes, never markup.

/**
 * @param {HTMLElement & Record<string, any>} node
 * @param {string} name
 * @param {any} value
 */
function applyProperty(node, name, value) {
  if (name === 'class') {
    node.className = String(value);
  } else if (name === 'dataset') {
    for (const [key, entry] of Object.entries(value)) node.dataset[key] = String(entry);
  } else if (name.startsWith('on') && typeof value === 'function') {
    node.addEventListener(name.slice(2).toLowerCase(), value);
  } else if (name === 'style') {
    node.style.cssText = String(value);
  } else if (name in node) {
    node[name] = value;
  } else {
    node.setAttribute(name, String(value));
  }
}

function toNode(child) {
  return typeof child === 'object' ? child : document.createTextNode(String(child));
}

function present(children) {
  return children.filter((child) => child !== null && child !== undefined).map(toNode);
}

/** @typedef {Node | string | number | boolean | null | undefined} Child */

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {Record<string, any> | null} [props] attributes, properties, `class`, `style`, `dataset` and `on*` listeners
 * @param {...Child} children
 * @returns {HTMLElementTagNameMap[K]}
 */
export function domNode(tag, props = null, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props ?? {})) {
    if (value === null || value === undefined) continue;
    applyProperty(node, name, value);
  }
  node.append(...present(children));
  return node;
}

/**
 * @template {Element} E
 * @param {E} parent
 * @param {...Child} children
 * @returns {E}
 */
export function replaceChildren(parent, ...children) {
  parent.replaceChildren(...present(children));
  return parent;
}

// A page's controls by name, from a map of names to element ids.
/**
 * @param {Record<string, string>} ids
 * @param {Document} [doc]
 * @returns {Record<string, any>} the elements, or null where the page lacks one
 */
export function elementsById(ids, doc = document) {
  return Object.fromEntries(Object.entries(ids).map(([name, id]) => [name, doc.getElementById(id)]));
}
