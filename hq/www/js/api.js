// The head office program's JSON API, the only thing the pages talk to. Every call
// that changes something carries the session's CSRF token; the session itself is the
// cookie, which no script can read.

let csrfToken = null;

export function setCsrf(token) {
  csrfToken = token;
}

// A call refused: `status` as HTTP says it, `message` the service's own Russian text.
export class ApiError extends Error {
  constructor(status, message, body) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

// The login page, coming back to where the user was.
export function toLogin() {
  const here = location.pathname + location.search;
  location.assign(here === '/' || here.startsWith('/login') ? '/login.html' : `/login.html?next=${encodeURIComponent(here)}`);
}

// Calls the API; the answer's JSON, or an ApiError. A call made without a session (it
// ended, or the user logged out in another tab) goes to the login page, unless
// `quiet401` says the caller handles that itself.
export async function api(method, path, body = undefined, { quiet401 = false } = {}) {
  const headers = { Accept: 'application/json' };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (method !== 'GET' && csrfToken) headers['X-CSRF-Token'] = csrfToken;
  let response;
  try {
    response = await fetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch {
    throw new ApiError(0, 'Нет связи со службой головного офиса', null);
  }
  let json = null;
  try {
    json = await response.json();
  } catch {
    json = null;
  }
  if (response.ok) return json;
  if (response.status === 401 && !quiet401) {
    toLogin();
  }
  const message = json && typeof json.error === 'string' ? json.error : `Ошибка ${response.status}`;
  throw new ApiError(response.status, message, json);
}

export const get = (path, options) => api('GET', path, undefined, options);
export const post = (path, body, options) => api('POST', path, body, options);
export const patch = (path, body) => api('PATCH', path, body);
export const del = (path) => api('DELETE', path);

// A path with its query values encoded.
export function withQuery(path, query) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== null && value !== undefined && value !== '') params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}
