// Elements made from data. Every text goes in as a text node and every attribute as a
// value, never as markup: an office or a user may be named anything, "<img src=x
// onerror=...>" included, and it must show as the characters it is.

// el('a', {href: '/x', class: 'y', on: {click: f}}, 'text', child, ...): `class`,
// `dataset` and `on` are read; any other key is an attribute (false and null leave it
// out, true sets it empty). Children: strings (as text), nodes, arrays of them, null.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'class') {
      node.className = value;
    } else if (key === 'dataset') {
      Object.assign(node.dataset, value);
    } else if (key === 'on') {
      for (const [type, handler] of Object.entries(value)) node.addEventListener(type, handler);
    } else if (key === 'value') {
      node.value = value;
    } else if (key === 'checked') {
      node.checked = Boolean(value);
    } else {
      node.setAttribute(key, value === true ? '' : String(value));
    }
  }
  append(node, children);
  return node;
}

export function append(node, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Replaces what `node` holds.
export function fill(node, ...children) {
  node.replaceChildren();
  return append(node, children);
}

export function byId(id) {
  return document.getElementById(id);
}

// A page's own link with its query, each value encoded: an office ID may hold any
// character a topic level may.
export function pageLink(page, query = {}) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== null && value !== undefined) params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `${page}?${text}` : page;
}

export function queryValue(name) {
  return new URLSearchParams(location.search).get(name);
}

// A message in a page's status area: read out by screen readers as it changes.
export function say(node, text, kind = 'info') {
  node.className = `notice notice-${kind}`;
  node.hidden = !text;
  node.textContent = text || '';
}
