// How the pages say times, results and counts, in Russian. Times are shown on the
// head office's own clock (the browser's); the office's own text stays in the title.

const pad = (n, width = 2) => String(n).padStart(width, '0');

export function parseTime(iso) {
  if (typeof iso !== 'string' || !iso) return null;
  const t = new Date(iso);
  return Number.isNaN(t.getTime()) ? null : t;
}

// 16.12.2026 09:00:05
export function fullTime(iso) {
  const t = parseTime(iso);
  if (!t) return iso || '—';
  return `${pad(t.getDate())}.${pad(t.getMonth() + 1)}.${t.getFullYear()} ${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}`;
}

// Short: the time alone today, the day and the time this year, the whole date else.
export function when(iso, now = new Date()) {
  const t = parseTime(iso);
  if (!t) return iso || '—';
  const clock = `${pad(t.getHours())}:${pad(t.getMinutes())}`;
  if (t.toDateString() === now.toDateString()) return clock;
  if (t.getFullYear() === now.getFullYear()) return `${pad(t.getDate())}.${pad(t.getMonth() + 1)} ${clock}`;
  return `${pad(t.getDate())}.${pad(t.getMonth() + 1)}.${t.getFullYear()} ${clock}`;
}

// A moment as the API takes it: ISO 8601 with this computer's offset.
export function isoWithOffset(date) {
  const minutes = -date.getTimezoneOffset();
  const sign = minutes >= 0 ? '+' : '-';
  const abs = Math.abs(minutes);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:` +
    `${pad(date.getMinutes())}:${pad(date.getSeconds())}${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

// The value of an <input type="datetime-local"> (the browser's clock) as a moment.
export function fromLocalInput(value) {
  if (!value) return null;
  const t = new Date(value);
  return Number.isNaN(t.getTime()) ? null : t;
}

// 1 офис, 2 офиса, 5 офисов.
export function plural(n, one, few, many) {
  const tens = n % 100;
  const units = n % 10;
  if (tens >= 11 && tens <= 14) return many;
  if (units === 1) return one;
  if (units >= 2 && units <= 4) return few;
  return many;
}

export const officesCount = (n) => `${n} ${plural(n, 'офис', 'офиса', 'офисов')}`;

// What became of a document at an office (the status's and the publication's words).
export const resultWords = {
  applied: 'применены',
  partial: 'частично',
  failed: 'не записаны',
  refused: 'отклонены',
  waiting: 'ждём',
  unreadable: 'статус не прочитан',
};

export function resultWord(result) {
  if (result === null || result === undefined) return '—';
  return resultWords[result] || String(result);
}

// The class of a badge for a result: good, bad or waiting.
export function resultTone(result) {
  if (result === 'applied') return 'good';
  if (result === 'waiting' || result === null || result === undefined) return 'wait';
  if (result === 'partial') return 'warn';
  return 'bad';
}

export const alertWords = {
  offline: 'нет связи',
  behind: 'отстаёт',
  boards: 'сбой табло',
  refused: 'документ отклонён',
  expired: 'курсы истекли',
};

export const alertWord = (kind) => alertWords[kind] || String(kind);

export const roleWords = {
  viewer: 'наблюдатель',
  publisher: 'публикует курсы',
  admin: 'администратор',
};

export const roleWord = (role) => roleWords[role] || String(role);
