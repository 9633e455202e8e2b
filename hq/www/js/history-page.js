// История курсов: buy and sell of one currency over a period as a line plot (Debian's
// Chart.js 3, served by the service itself), each publication marked where it took
// effect; the same numbers in a table below for those who do not read plots.
import { Chart, registerables } from '/lib/chart.js/chart.esm.js';
import { get, withQuery } from './api.js';
import { byId, el, fill, pageLink, say } from './dom.js';
import { fullTime, isoWithOffset, when } from './format.js';
import { startPage } from './session.js';

Chart.register(...registerables);

// A dashed line at each publication, with its number at the top.
const publicationMarks = {
  id: 'publicationMarks',
  afterDatasetsDraw(chart, _args, options) {
    const marks = options.marks || [];
    const { ctx, chartArea, scales } = chart;
    ctx.save();
    ctx.strokeStyle = '#8796a5';
    ctx.fillStyle = '#4c5a67';
    ctx.setLineDash([4, 4]);
    ctx.font = '11px "DejaVu Sans", sans-serif';
    ctx.textAlign = 'center';
    for (const mark of marks) {
      const x = scales.x.getPixelForValue(mark.x);
      if (x < chartArea.left - 1 || x > chartArea.right + 1) continue;
      ctx.beginPath();
      ctx.moveTo(x, chartArea.top);
      ctx.lineTo(x, chartArea.bottom);
      ctx.stroke();
      ctx.fillText(`№ ${mark.publication}`, x, chartArea.top + 10);
    }
    ctx.restore();
  },
};

let chart = null;

function pointsOf(history) {
  return history
    .map((p) => ({ ...p, x: new Date(p.effective || p.time).getTime(), buyValue: Number(p.buy), sellValue: Number(p.sell) }))
    .filter((p) => Number.isFinite(p.x))
    .sort((a, b) => a.x - b.x);
}

function draw(points, currency) {
  const data = {
    datasets: [
      { label: `${currency}: покупка`, data: points.map((p) => ({ x: p.x, y: p.buyValue })), borderColor: '#0b5cad', backgroundColor: '#0b5cad' },
      { label: `${currency}: продажа`, data: points.map((p) => ({ x: p.x, y: p.sellValue })), borderColor: '#b3261e', backgroundColor: '#b3261e' },
    ],
  };
  const marks = points.map((p) => ({ x: p.x, publication: p.publication }));
  if (chart) {
    chart.data = data;
    chart.options.plugins.publicationMarks.marks = marks;
    chart.update();
    return;
  }
  chart = new Chart(byId('plot'), {
    type: 'line',
    data,
    plugins: [publicationMarks],
    options: {
      maintainAspectRatio: false,
      animation: false,
      parsing: true,
      datasets: { line: { stepped: 'before', pointRadius: 4, borderWidth: 2 } },
      scales: {
        x: { type: 'linear', ticks: { callback: (value) => when(new Date(value).toISOString()), maxRotation: 0 } },
        y: { title: { display: true, text: 'курс' } },
      },
      plugins: {
        publicationMarks: { marks },
        tooltip: {
          callbacks: {
            title: (items) => {
              const p = points[items[0].dataIndex];
              return p ? `Публикация № ${p.publication}, ${fullTime(p.effective || p.time)}` : '';
            },
          },
        },
      },
    },
  });
}

function table(points) {
  const body = byId('points').tBodies[0];
  if (points.length === 0) {
    fill(body, el('tr', {}, el('td', { colspan: 5, class: 'empty' }, 'За это время курсы этой валюты не публиковались.')));
    return;
  }
  fill(body, [...points].reverse().map((p) => el('tr', { 'data-publication': p.publication },
    el('td', {}, el('a', { href: pageLink('/publication.html', { id: p.publication }) }, `№ ${p.publication}`)),
    el('td', {}, fullTime(p.time)),
    el('td', {}, p.effective ? fullTime(p.effective) : 'сразу'),
    el('td', { class: 'num' }, p.buy),
    el('td', { class: 'num' }, p.sell))));
}

async function load() {
  const currency = byId('currency').value;
  if (!currency) return;
  const days = byId('period').value;
  const since = days ? isoWithOffset(new Date(Date.now() - Number(days) * 86400000)) : null;
  try {
    const history = await get(withQuery('/api/rates/history', { currency, since }));
    const points = pointsOf(history);
    draw(points, currency);
    table(points);
    say(byId('message'), '');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

async function start() {
  const session = await startPage('history');
  if (!session) return;
  let names = [];
  try {
    const publications = await get('/api/publications?limit=100');
    names = [...new Set(publications.flatMap((p) => p.rates.map((r) => r[0])))];
  } catch (e) {
    say(byId('message'), e.message, 'bad');
    return;
  }
  const wanted = new URLSearchParams(location.search).get('currency');
  fill(byId('currency'), names.map((n) => el('option', { value: n }, n)));
  if (names.length === 0) {
    say(byId('message'), 'Публикаций ещё не было: рисовать нечего.');
    return;
  }
  if (wanted && names.includes(wanted)) byId('currency').value = wanted;
  byId('currency').addEventListener('change', load);
  byId('period').addEventListener('change', load);
  byId('history-form').addEventListener('submit', (e) => e.preventDefault());
  await load();
}

start();
