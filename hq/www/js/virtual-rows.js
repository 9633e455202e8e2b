// Rows of equal height of which only those in sight (and a few either side) are in
// the page: a thousand offices cost what thirty do. The page scrolls as a whole; the
// rows' place is worked out from the list's place in the window.

export class VirtualRows {
  // `body`: the element the rows go in; `draw(item, index)`: a row's element;
  // `keyOf(item)`: what stays the same for an item across updates.
  constructor(body, { draw, keyOf, spare = 8 }) {
    this.body = body;
    this.draw = draw;
    this.keyOf = keyOf;
    this.spare = spare;
    this.items = [];
    this.drawn = new Map(); // key -> {node, item}
    this.rowHeight = 0;
    this.pending = false;
    const soon = () => this.soon();
    window.addEventListener('scroll', soon, { passive: true });
    window.addEventListener('resize', () => { this.rowHeight = 0; this.soon(); });
  }

  setItems(items) {
    this.items = items;
    this.render();
  }

  // Drawn again at the next frame, however many times it is asked for before it.
  soon() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => { this.pending = false; this.render(); });
  }

  measure() {
    if (this.rowHeight > 0) return this.rowHeight;
    const probe = this.body.firstElementChild;
    if (probe) {
      this.rowHeight = probe.getBoundingClientRect().height;
    } else {
      const test = this.draw(this.items[0], 0);
      this.body.append(test);
      this.rowHeight = test.getBoundingClientRect().height;
      test.remove();
    }
    return this.rowHeight || 50;
  }

  render() {
    const count = this.items.length;
    (this.body.closest('[role=table]') || this.body).setAttribute('aria-rowcount', String(count + 1));
    if (count === 0) {
      this.body.replaceChildren();
      this.drawn.clear();
      this.body.style.height = '0px';
      return;
    }
    const height = this.measure();
    this.body.style.height = `${count * height}px`;
    const top = this.body.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / height) - this.spare);
    const last = Math.min(count, Math.ceil((window.innerHeight - top) / height) + this.spare);

    const keep = new Map();
    const ordered = [];
    for (let i = first; i < last; i++) {
      const item = this.items[i];
      const key = this.keyOf(item);
      let entry = this.drawn.get(key);
      if (!entry || entry.item !== item) {
        const node = this.draw(item, i);
        if (entry) entry.node.replaceWith(node);
        entry = { node, item };
      }
      entry.node.style.top = `${i * height}px`;
      entry.node.setAttribute('aria-rowindex', String(i + 2));
      keep.set(key, entry);
      ordered.push(entry.node);
    }
    for (const [key, entry] of this.drawn) if (!keep.has(key)) entry.node.remove();
    this.drawn = keep;
    // In the order they show, so that Tab goes down the list; nodes already in order
    // stay where they are and keep the focus.
    const children = this.body.children;
    let inOrder = children.length === ordered.length;
    for (let i = 0; inOrder && i < ordered.length; i++) inOrder = children[i] === ordered[i];
    if (!inOrder) {
      let before = null;
      for (let i = ordered.length - 1; i >= 0; i--) {
        const node = ordered[i];
        if (node.nextSibling !== before || node.parentNode !== this.body) this.body.insertBefore(node, before);
        before = node;
      }
    }
  }
}
