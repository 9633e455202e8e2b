// A board's face as the board shows it: one line a currency, buy and sell each in the
// board's character positions, as the frame carried them. Every position is an element
// of its own with the LED look given by the style sheet, and the texts stay text, so a
// reader, a search or a test reads what the board shows.
import { el } from './dom.js';

// A point, a comma or an exclamation mark lights the point of the position before it
// and takes none of its own; at the start of a value it has a position to itself.
const pointLike = (ch) => ch === '.' || ch === ',' || ch === '!';

export function positions(text) {
  const cells = [];
  for (const ch of text) {
    const last = cells[cells.length - 1];
    if (pointLike(ch) && last && !last.point) {
      last.point = ch;
    } else if (pointLike(ch)) {
      cells.push({ ch: '', point: ch });
    } else {
      cells.push({ ch, point: '' });
    }
  }
  return cells;
}

function ledValue(text, side, name) {
  return el('span', { class: 'led-value', 'data-text': text, 'aria-label': `${name}: ${side} ${text.trim() || 'пусто'}` },
    positions(text).map((cell) =>
      el('span', { class: cell.ch === ' ' || cell.ch === '' ? 'led off' : 'led' },
        cell.ch, cell.point ? el('span', { class: 'dp' }, cell.point) : null)));
}

function verification(face) {
  if (face.source === 'preview') return null;
  if (face.verified === true) return el('span', { class: 'badge good' }, 'проверено чтением');
  return el('span', { class: 'badge wait' }, 'не проверено');
}

// `face`: {board, name, result, verified, source, positions, rows: [[name, buy, sell]]}.
export function boardFace(face) {
  const title = `Табло ${face.board ?? ''}${face.name && face.name !== String(face.board) ? ` «${face.name}»` : ''}`;
  const rows = Array.isArray(face.rows) ? face.rows : [];
  return el('figure', { class: 'board', 'data-board': face.board ?? '' },
    el('figcaption', {},
      el('strong', {}, title),
      face.result ? el('span', { class: 'board-result' }, face.result) : null,
      verification(face),
      face.source === 'document'
        ? el('span', { class: 'hint' }, 'курсы документа: офис не сообщил, что показывает табло')
        : null),
    el('div', { class: 'face' },
      rows.length === 0 ? el('p', { class: 'face-empty' }, 'что на табло, неизвестно: курсы этого документа оно не получило') : null,
      rows.map(([name, buy, sell]) =>
        el('div', { class: 'face-row' },
          el('span', { class: 'face-name' }, name),
          ledValue(buy, 'покупка', name),
          ledValue(sell, 'продажа', name)))));
}

export function boardFaces(faces) {
  if (!faces || faces.length === 0) return el('p', { class: 'hint' }, 'Офис не сообщил ни одного табло.');
  return el('div', { class: 'boards' }, faces.map(boardFace));
}
