/*
 * designer.js - the layout designer's page. It draws what the server
 * sends: the file's lines as the import reads them, each with the fate
 * and field spans the module gave it, and the documents and warnings of
 * the module's run. It decides nothing about how a line is read: every
 * change goes to the server as a layout, the module's loader accepts or
 * refuses it, and the lines in view are fetched again.
 */
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const ROW = 18;           /* px per line, as in designer.css */
const GUTTER_CH = 12;     /* the line number, fate and record type columns */
const FATES = {
  'document': 'D', 'page header': 'H', 'page footer': 'F', 'blank': '', 'not selected': 'S',
  'no items': '0', 'group heading': 'G', 'stopped': '!', 'not recomputed': 'R', 'continuation': '+',
  'group footer': 'T', 'no type': 'X', 'not saved': 'W', 'other': '?'
};

const state = {
  layout: null,       /* the layout the server accepted */
  total: 0,
  lines: new Map(),   /* line number -> line record of the last view */
  view: null,
  selected: -1,
  charWidth: 8,
  pending: 0,
  changedAt: 0,
  widest: 80,
};

const $ = (id) => document.getElementById(id);

async function api(method, path, body) {
  const res = await fetch(path, {
    method,
    headers: { 'X-Tabimport-Token': token, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  let data = null;
  try { data = await res.json(); } catch (e) { data = { error: 'the designer answered ' + res.status }; }
  return { status: res.status, data };
}

function status(text) { $('status').textContent = text; }

function measure() {
  const probe = document.createElement('span');
  probe.style.font = '13px/18px monospace';
  probe.style.visibility = 'hidden';
  probe.style.position = 'absolute';
  probe.textContent = 'x'.repeat(100);
  document.body.appendChild(probe);
  state.charWidth = probe.getBoundingClientRect().width / 100;
  probe.remove();
  document.documentElement.style.setProperty('--gutter', (GUTTER_CH * state.charWidth) + 'px');
}

const gutterPx = () => GUTTER_CH * state.charWidth;
const colLeft = (position) => gutterPx() + (position - 1) * state.charWidth;
/* The character position under a page x coordinate of the grid. */
function positionAt(clientX) {
  const grid = $('grid');
  const x = clientX - grid.getBoundingClientRect().left + grid.scrollLeft - gutterPx();
  return Math.max(1, Math.floor(x / state.charWidth) + 1);
}

function ruler(width) {
  let text = '';
  for (let p = 1; p <= width; p++) {
    if (p % 10 === 0) {
      const n = String(p);
      text = text.slice(0, p - n.length) + n;
    } else text += p % 5 === 0 ? '+' : '.';
  }
  return text;
}

/* ---- Fields drawn as bands ------------------------------------------- */

function drawBands() {
  const head = $('bands-head'), bands = $('bands');
  head.innerHTML = '';
  bands.innerHTML = '';
  state.layout.fields.forEach((f, k) => {
    if (f.until) return;
    const left = colLeft(f.start), width = (f.end - f.start + 1) * state.charWidth;
    const h = document.createElement('div');
    h.className = 'band-head' + (k === state.selected ? ' selected' : '') +
      (f.source !== 'line' ? ' context' : '') + (f.skip ? ' skip' : '');
    h.dataset.field = k;
    h.style.left = left + 'px';
    h.style.width = width + 'px';
    /* Page context fields in a row of their own: they lie on other lines. */
    h.style.top = f.source === 'line' ? '2px' : '23px';
    /* A field of a record's later line, or of one record type, says so. */
    const marks = (f.recordLine > 1 ? ` L${f.recordLine}` : '') + (f.recordType ? ` [${f.recordType}]` : '');
    h.title = `${f.name || '(no name)'}: ${f.start}-${f.end}` + (f.recordLine > 1 ? `, record line ${f.recordLine}` : '') +
      (f.recordType ? `, record type ${f.recordType}` : '') + (f.source === 'footer' ? ', from the group footer' : '');
    h.textContent = (f.skip ? `(${f.name})` : f.name) + marks;
    if (f.recordType) h.dataset.recordType = f.recordType;
    if (f.recordLine > 1) h.dataset.recordLine = f.recordLine;
    for (const side of ['left', 'right']) {
      const handle = document.createElement('div');
      handle.className = 'handle ' + side;
      handle.dataset.field = k;
      handle.dataset.side = side;
      h.appendChild(handle);
    }
    head.appendChild(h);
    if (f.source === 'line') {
      const b = document.createElement('div');
      b.className = 'band' + (k === state.selected ? ' selected' : '');
      b.dataset.field = k;
      b.style.left = left + 'px';
      b.style.width = width + 'px';
      bands.appendChild(b);
    }
  });
  const width = Math.max(state.widest, ...state.layout.fields.map((f) => f.until ? 0 : f.end)) + 10;
  $('ruler').textContent = ruler(width);
  const px = colLeft(width + 1) + 'px';
  $('grid-head').style.width = px;
  $('grid-body').style.width = px;
}

/* ---- The lines in view ------------------------------------------------ */

function visibleRange() {
  const grid = $('grid');
  const head = $('grid-head').offsetHeight;
  const first = Math.max(1, Math.floor(grid.scrollTop / ROW) + 1);
  const count = Math.max(1, Math.ceil((grid.clientHeight - head) / ROW) + 1);
  return { first, count: Math.min(count, Math.max(1, state.total - first + 1)) };
}

function renderLine(rec) {
  const row = document.createElement('div');
  const fate = rec.fate.replace(/ /g, '-');
  row.className = 'row fate-' + fate + (rec.pageLine === 1 && rec.page > 1 ? ' page-break' : '');
  row.dataset.line = rec.line;
  if (rec.recordType) row.dataset.recordType = rec.recordType;
  row.style.top = ((rec.line - 1) * ROW) + 'px';
  const gutter = document.createElement('span');
  gutter.className = 'gutter';
  gutter.title = rec.fate + (rec.recordType ? `, record type ${rec.recordType}` : '') +
    (rec.page ? `, page ${rec.page} line ${rec.pageLine}` : '');
  gutter.innerHTML = `<span class="number">${rec.line}</span><span class="fate">${FATES[rec.fate] ?? '?'}</span>` +
    `<span class="rtype">${rec.recordType || ''}</span>`;
  gutter.dataset.line = rec.line;
  row.appendChild(gutter);
  const text = document.createElement('span');
  text.className = 'text';
  const chars = Array.from(rec.text);
  let at = 0;
  const spans = rec.spans.filter((s) => s.last >= s.first && s.first >= 1).sort((a, b) => a.first - b.first);
  for (const s of spans) {
    const from = Math.max(at, s.first - 1), to = Math.min(chars.length, s.last);
    if (from > at) text.appendChild(document.createTextNode(chars.slice(at, from).join('')));
    if (to > from) {
      const cut = document.createElement('span');
      cut.className = 'cut c' + ((s.field - 1) % 6) + (s.context ? ' context' : '') + (s.skipped ? ' skipped' : '');
      cut.dataset.field = s.field;
      cut.textContent = chars.slice(from, to).join('');
      text.appendChild(cut);
      at = to;
    }
  }
  if (at < chars.length) text.appendChild(document.createTextNode(chars.slice(at).join('')));
  row.appendChild(text);
  return row;
}

function renderRows() {
  const rows = $('rows');
  rows.innerHTML = '';
  $('grid-body').style.height = (state.total * ROW) + 'px';
  for (const rec of state.lines.values()) rows.appendChild(renderLine(rec));
}

function cell(text, cls) {
  const td = document.createElement('td');
  td.textContent = text;
  if (cls) td.className = cls;
  return td;
}

function renderResults(view) {
  const names = [];
  for (const d of view.documents) for (const item of d.items) if (!names.includes(item.name)) names.push(item.name);
  const table = document.createElement('table');
  const head = document.createElement('tr');
  head.appendChild(Object.assign(document.createElement('th'), { textContent: 'line' }));
  for (const n of names) head.appendChild(Object.assign(document.createElement('th'), { textContent: n }));
  table.appendChild(head);
  for (const d of view.documents) {
    const tr = document.createElement('tr');
    tr.dataset.line = d.line;
    tr.appendChild(cell(String(d.line)));
    for (const n of names) {
      const item = d.items.find((i) => i.name === n);
      tr.appendChild(item ? cell(item.type === 'text' ? `"${item.value}"` : item.value, item.type) : cell(''));
    }
    table.appendChild(tr);
  }
  $('documents').innerHTML = '';
  $('documents').appendChild(view.documents.length ? table : document.createTextNode('no document from these lines'));
  $('counts').textContent = Object.entries(view.counts).map(([k, v]) => `${v} ${k}`).join(', ');
  const warnings = $('warnings');
  warnings.innerHTML = '';
  for (const w of view.warnings) warnings.appendChild(Object.assign(document.createElement('li'), { textContent: w }));
}

let viewSerial = 0;
async function refreshView() {
  const serial = ++viewSerial;
  const { first, count } = visibleRange();
  const from = Math.max(1, first - 5);
  const res = await api('GET', `/api/view?from=${from}&count=${Math.min(2000, count + 10)}`);
  if (serial !== viewSerial) return;
  if (res.status !== 200) { status(res.data.error); return; }
  state.view = res.data;
  state.lines = new Map(res.data.lines.map((l) => [l.line, l]));
  state.widest = Math.max(80, ...res.data.lines.map((l) => Array.from(l.text).length));
  renderRows();
  drawBands();
  renderResults(res.data);
  const since = state.changedAt ? Math.round(performance.now() - state.changedAt) : 0;
  status(`${state.total} lines; lines ${from}-${from + res.data.lines.length - 1} shown` +
    (since ? `; updated ${since} ms after the change` : '') + ` (module run ${Math.round(res.data.milliseconds)} ms)`);
  state.changedAt = 0;
  document.body.dataset.ready = String(++state.pending);
}

/* ---- Changes ------------------------------------------------------------ */

function clearErrors() {
  for (const id of ['field-error', 'page-error', 'formula-error', 'records-error']) $(id).textContent = '';
}

/* Sends the changed layout; on refusal shows the loader's message where it
 * belongs and keeps the layout the server has. */
async function propose(layout, where) {
  state.changedAt = performance.now();
  const res = await api('PUT', '/api/layout', layout);
  clearErrors();
  if (res.status !== 200) {
    const d = res.data;
    const text = d.error + (d.line ? ` (format file line ${d.line}${d.lineText ? ': ' + d.lineText : ''})` : '');
    const target = where || (d.field >= 0 ? 'field-error' : /formula/i.test(layout.formula) ? 'formula-error' : 'page-error');
    $(target).textContent = text;
    document.body.dataset.refused = String(Date.now());
    showPanel();
    drawBands();
    return false;
  }
  state.layout = res.data.layout;
  showPanel();
  drawBands();
  await refreshView();
  return true;
}

const copy = () => JSON.parse(JSON.stringify(state.layout));

function changeField(k, edit, where) {
  const layout = copy();
  edit(layout.fields[k], layout);
  return propose(layout, where || 'field-error');
}

function showPanel() {
  const L = state.layout;
  $('header-lines').value = L.headerLines;
  $('footer-lines').value = L.footerLines;
  $('lines-per-page').value = L.linesPerPage;
  $('lines-per-record').value = L.linesPerRecord || 0;
  $('continuation-position').value = L.continuationPosition || 1;
  $('continuation-text').value = L.continuationText || '';
  $('footer-limit').value = L.footerLimit || 0;
  $('save-without-footer').checked = !!L.saveWithoutFooter;
  showTypes(L);
  if (document.activeElement !== $('formula')) $('formula').value = L.formula;
  const f = L.fields[state.selected];
  $('field-form').hidden = !f;
  $('no-field').hidden = !!f;
  if (!f) return;
  $('field-name').value = f.name;
  $('field-type').value = f.type;
  $('field-start').value = f.start;
  $('field-end').value = f.end;
  $('field-until').checked = f.until;
  $('field-delimiter').value = f.delimiter;
  $('field-quote').value = f.quote || '';
  $('field-skip').checked = f.skip;
  $('field-source').value = f.source;
  $('field-header-line').value = f.headerLine || 1;
  $('field-heading-text').value = f.headingText;
  $('field-heading-position').value = f.headingPosition || 1;
  $('field-group-by-page').checked = f.groupByPage;
  $('field-record-line').value = f.recordLine || 1;
  const typeSelect = $('field-record-type');
  typeSelect.innerHTML = '<option value="0">every record type</option>' +
    L.types.map((t, i) => `<option value="${i + 1}">${i + 1}: ${t.position ? `"${t.text}" at ${t.position}` : t.text}</option>`).join('');
  typeSelect.value = String(f.recordType || 0);
  $('source-pageheader').hidden = f.source !== 'pageheader';
  $('source-heading').hidden = f.source !== 'heading' && f.source !== 'footer';
  $('group-by-page').hidden = f.source !== 'heading';
}

/* The record types, one row each: the text, its position (0: a formula)
 * and the form name. */
function showTypes(L) {
  const list = $('types');
  if (list.contains(document.activeElement)) return;
  list.innerHTML = '';
  L.types.forEach((t, i) => {
    const row = document.createElement('div');
    row.className = 'type-row';
    row.dataset.type = i + 1;
    row.innerHTML = `<span>${i + 1}</span> <input class="type-text" size="8"> at <input class="type-position" type="number" min="0" style="width:4em">` +
      ` form <input class="type-form" size="8"> <button type="button" class="type-delete">Delete</button>`;
    row.querySelector('.type-text').value = t.text;
    row.querySelector('.type-position').value = t.position;
    row.querySelector('.type-form').value = t.formName;
    list.appendChild(row);
  });
}

function select(k) {
  state.selected = k;
  clearErrors();
  showPanel();
  drawBands();
}

/* A name the loader may take for a new field: F1, F2, ... unused. */
function freshName(layout, base) {
  const used = new Set(layout.fields.map((f) => f.name));
  if (base && !used.has(base)) return base;
  for (let n = 1; ; n++) if (!used.has((base || 'F') + n)) return (base || 'F') + n;
}

function newField(start, end, extra) {
  return Object.assign({
    name: '', skip: false, until: false, start, end, delimiter: '', quote: '', type: 'A', source: 'line',
    headerLine: 0, headingPosition: 0, headingText: '', groupByPage: false, recordLine: 0, recordType: 0
  }, extra);
}

/* Fields in the order of the line, a record type's after those of the
 * types before it: a new field goes where its start is. */
function insertField(layout, field) {
  const type = field.recordType || 0;
  let at = layout.fields.findIndex((f) => (f.recordType || 0) > type ||
    ((f.recordType || 0) === type && !f.until && f.source === field.source && f.start > field.start));
  if (at < 0) at = layout.fields.length;
  layout.fields.splice(at, 0, field);
  return at;
}

async function addField(start, end, line) {
  const layout = copy();
  /* A field drawn on a line of one record type is of that type. */
  const rec = state.lines.get(line);
  const recordType = rec && rec.recordType ? rec.recordType : 0;
  const at = insertField(layout, newField(start, end, { name: freshName(layout), recordType }));
  if (await propose(layout)) select(at);
}

/* ---- Mouse: edges, new fields, lines ------------------------------------ */

let drag = null;

function onMouseDown(e) {
  const handle = e.target.closest('.handle');
  if (handle) {
    drag = { kind: 'edge', field: +handle.dataset.field, side: handle.dataset.side };
    select(drag.field);
    e.preventDefault();
    return;
  }
  const head = e.target.closest('.band-head');
  if (head) { select(+head.dataset.field); return; }
  if (e.target.closest('.gutter')) return;
  const text = e.target.closest('.row');
  if (!text || e.button !== 0) return;
  const p = positionAt(e.clientX);
  const inside = state.layout.fields.findIndex((f) => !f.until && f.source === 'line' && p >= f.start && p <= f.end);
  if (inside >= 0) { select(inside); return; }
  const mark = document.createElement('div');
  mark.className = 'drawing';
  mark.style.top = text.style.top;
  $('grid-body').appendChild(mark);
  drag = { kind: 'new', from: p, to: p, mark, line: +text.dataset.line };
  drawNew();
  e.preventDefault();
}

function drawNew() {
  const a = Math.min(drag.from, drag.to), b = Math.max(drag.from, drag.to);
  drag.mark.style.left = colLeft(a) + 'px';
  drag.mark.style.width = ((b - a + 1) * state.charWidth) + 'px';
}

function onMouseMove(e) {
  if (!drag) return;
  const p = positionAt(e.clientX);
  if (drag.kind === 'new') { drag.to = p; drawNew(); return; }
  const f = state.layout.fields[drag.field];
  /* The band follows the mouse at once; the module sees it on release. */
  const x = e.clientX - $('grid').getBoundingClientRect().left + $('grid').scrollLeft - gutterPx();
  const edge = Math.max(1, Math.round(x / state.charWidth) + 1);
  if (drag.side === 'left') drag.value = Math.min(edge, f.end);
  else drag.value = Math.max(edge - 1, f.start);
  const h = document.querySelector(`.band-head[data-field="${drag.field}"]`);
  const start = drag.side === 'left' ? drag.value : f.start, end = drag.side === 'right' ? drag.value : f.end;
  for (const el of document.querySelectorAll(`[data-field="${drag.field}"].band, .band-head[data-field="${drag.field}"]`)) {
    el.style.left = colLeft(start) + 'px';
    el.style.width = ((end - start + 1) * state.charWidth) + 'px';
  }
  if (h) h.title = `${f.name}: ${start}-${end}`;
}

async function onMouseUp() {
  if (!drag) return;
  const d = drag;
  drag = null;
  if (d.kind === 'new') {
    d.mark.remove();
    await addField(Math.min(d.from, d.to), Math.max(d.from, d.to), d.line);
    return;
  }
  if (d.value === undefined) return;
  /* The neighbour across the moved boundary gives way, so that the
   * boundary moves between the two fields rather than over one. */
  const layout = copy();
  const f = layout.fields[d.field];
  const neighbours = layout.fields.filter((g) => g !== f && !g.until && g.source === f.source);
  if (d.side === 'left') {
    const old = f.start;
    f.start = d.value;
    for (const g of neighbours) if (g.end === old - 1 && g.start < f.start) g.end = f.start - 1;
  } else {
    const old = f.end;
    f.end = d.value;
    for (const g of neighbours) if (g.start === old + 1 && g.end > f.end) g.start = f.end + 1;
  }
  await propose(layout, 'field-error');
}

let menuLine = 0;
function onGutterClick(e) {
  const g = e.target.closest('.gutter');
  if (!g) return;
  menuLine = +g.dataset.line;
  const menu = $('line-menu');
  const pane = $('grid-pane').getBoundingClientRect();
  menu.style.left = (e.clientX - pane.left + 8) + 'px';
  menu.style.top = (e.clientY - pane.top + 8) + 'px';
  menu.hidden = false;
}

async function onLineMenu(e) {
  const b = e.target.closest('button');
  if (!b) return;
  $('line-menu').hidden = true;
  const rec = state.lines.get(menuLine);
  if (!rec || b.dataset.act === 'close') return;
  const layout = copy();
  /* A line's place on its page, as the module counted it. */
  const pageLine = rec.pageLine || rec.line;
  if (b.dataset.act === 'header') layout.headerLines = pageLine;
  if (b.dataset.act === 'page') layout.linesPerPage = pageLine;
  if (b.dataset.act === 'footer') layout.footerLines = Math.max(0, (layout.linesPerPage || pageLine) - pageLine + 1);
  if (b.dataset.act === 'heading') return markHeading(rec, 'heading');
  if (b.dataset.act === 'footer-field') return markHeading(rec, 'footer');
  if (b.dataset.act === 'record-type') return markType(rec);
  if (b.dataset.act === 'continuation') {
    /* The lines that begin as this one does go on with the line above. */
    const first = Array.from(rec.text)[0] || ' ';
    layout.linesPerRecord = 0;
    layout.continuationPosition = 1;
    layout.continuationText = first === ' ' ? ' ' : first;
    return propose(layout, 'records-error');
  }
  await propose(layout, 'page-error');
}

/* A record type from a line: the lines whose first word is this line's. */
async function markType(rec) {
  const chars = Array.from(rec.text);
  let a = 0;
  while (a < chars.length && chars[a] === ' ') a++;
  let b = a;
  while (b < chars.length && chars[b] !== ' ') b++;
  if (a >= chars.length) return;
  const layout = copy();
  layout.types.push({ position: a + 1, text: chars.slice(a, b).join(''), formName: '' });
  await propose(layout, 'records-error');
}

/* A group heading (or footer) from a line: its first word is the heading
 * text, the rest of the line the field, at least 20 positions wide, since
 * other headings' values may be longer than this one's. */
async function markHeading(rec, source) {
  const chars = Array.from(rec.text);
  const isBlank = (c) => c === ' ' || c.codePointAt(0) < 0x20 || (c.codePointAt(0) >= 0x2400 && c.codePointAt(0) <= 0x2421);
  let a = 0;
  while (a < chars.length && isBlank(chars[a])) a++;
  let b = a;
  while (b < chars.length && !isBlank(chars[b])) b++;
  let c = b;
  while (c < chars.length && isBlank(chars[c])) c++;
  let end = chars.length;
  while (end > c && isBlank(chars[end - 1])) end--;
  if (a >= chars.length) return;
  const label = chars.slice(a, b).join('');
  const layout = copy();
  const base = label.replace(/[^A-Za-z0-9_]/g, '').replace(/^[0-9]+/, '') || (source === 'footer' ? 'Footer' : 'Heading');
  const first = c < end ? c + 1 : b + 1;
  /* A footer's value is its last word, as far as the line goes: a total. */
  const from = source === 'footer' ? chars.slice(0, end).join('').lastIndexOf(' ') + 2 : first;
  const field = newField(Math.max(from, first), source === 'footer' ? Math.max(end, from) : Math.max(end, first + 19),
    { name: freshName(layout, base), source, headingPosition: a + 1, headingText: label, type: 'T' });
  /* Context and footer fields come before the first record type's. */
  layout.fields.unshift(field);
  if (await propose(layout)) select(0);
}

/* ---- The panel ------------------------------------------------------- */

function wirePanel() {
  const onField = (id, edit, event = 'change') => $(id).addEventListener(event, () => {
    if (state.selected >= 0) changeField(state.selected, edit);
  });
  onField('field-name', (f) => { f.name = $('field-name').value.trim(); });
  onField('field-type', (f) => { f.type = $('field-type').value; });
  onField('field-start', (f) => { f.start = +$('field-start').value; });
  onField('field-end', (f) => { f.end = +$('field-end').value; });
  onField('field-until', (f) => { f.until = $('field-until').checked; });
  onField('field-delimiter', (f) => { f.delimiter = $('field-delimiter').value; });
  onField('field-quote', (f) => { f.quote = $('field-quote').value; });
  onField('field-skip', (f) => { f.skip = $('field-skip').checked; });
  onField('field-source', (f) => {
    f.source = $('field-source').value;
    if (f.source === 'pageheader' && !f.headerLine) f.headerLine = 1;
    if (f.source === 'heading' && !f.headingPosition) { f.headingPosition = 1; f.headingText = f.headingText || f.name + ':'; }
  });
  onField('field-header-line', (f) => { f.headerLine = +$('field-header-line').value; });
  onField('field-heading-text', (f) => { f.headingText = $('field-heading-text').value; });
  onField('field-heading-position', (f) => { f.headingPosition = +$('field-heading-position').value; });
  onField('field-group-by-page', (f) => { f.groupByPage = $('field-group-by-page').checked; });
  onField('field-record-line', (f) => { f.recordLine = +$('field-record-line').value; });
  $('field-record-type').addEventListener('change', async () => {
    if (state.selected < 0) return;
    /* A field of another type moves among that type's fields. */
    const layout = copy();
    const [f] = layout.fields.splice(state.selected, 1);
    f.recordType = +$('field-record-type').value;
    const at = insertField(layout, f);
    if (await propose(layout, 'field-error')) select(at);
  });
  const onRecords = (id, edit) => $(id).addEventListener('change', () => {
    const l = copy();
    edit(l);
    propose(l, 'records-error');
  });
  onRecords('lines-per-record', (l) => { l.linesPerRecord = +$('lines-per-record').value; });
  onRecords('continuation-position', (l) => { l.continuationPosition = +$('continuation-position').value; });
  onRecords('continuation-text', (l) => { l.continuationText = $('continuation-text').value; });
  onRecords('footer-limit', (l) => { l.footerLimit = +$('footer-limit').value; });
  onRecords('save-without-footer', (l) => { l.saveWithoutFooter = $('save-without-footer').checked; });
  $('types').addEventListener('change', (e) => {
    const row = e.target.closest('.type-row');
    if (!row) return;
    const l = copy(), t = l.types[+row.dataset.type - 1];
    t.text = row.querySelector('.type-text').value;
    t.position = +row.querySelector('.type-position').value;
    t.formName = row.querySelector('.type-form').value;
    propose(l, 'records-error');
  });
  $('types').addEventListener('click', (e) => {
    const del = e.target.closest('.type-delete');
    if (!del) return;
    const l = copy(), k = +del.closest('.type-row').dataset.type;
    /* Its fields go to every type; those of later types move down one. */
    l.types.splice(k - 1, 1);
    for (const f of l.fields) if (f.recordType === k) f.recordType = 0; else if (f.recordType > k) f.recordType--;
    l.fields.sort((a, b) => (a.recordType || 0) - (b.recordType || 0));
    propose(l, 'records-error');
  });
  $('type-add').addEventListener('click', () => {
    const l = copy();
    l.types.push({ position: 1, text: String.fromCharCode(65 + l.types.length), formName: '' });
    propose(l, 'records-error');
  });
  $('field-delete').addEventListener('click', async () => {
    const layout = copy();
    layout.fields.splice(state.selected, 1);
    state.selected = -1;
    await propose(layout);
  });
  $('field-split').addEventListener('click', async () => {
    const layout = copy();
    const f = layout.fields[state.selected];
    if (f.until || f.end <= f.start) return;
    const middle = Math.floor((f.start + f.end) / 2);
    const second = Object.assign({}, f, { start: middle + 1, name: freshName(layout, f.name + '_') });
    f.end = middle;
    layout.fields.splice(state.selected + 1, 0, second);
    await propose(layout);
  });
  $('field-join').addEventListener('click', async () => {
    const layout = copy();
    const k = state.selected, f = layout.fields[k], g = layout.fields[k + 1];
    if (!g || f.until || g.until) return;
    f.start = Math.min(f.start, g.start);
    f.end = Math.max(f.end, g.end);
    layout.fields.splice(k + 1, 1);
    await propose(layout);
  });
  for (const [id, key] of [['header-lines', 'headerLines'], ['footer-lines', 'footerLines'], ['lines-per-page', 'linesPerPage']])
    $(id).addEventListener('change', () => { const l = copy(); l[key] = +$(id).value; propose(l, 'page-error'); });
  $('formula-apply').addEventListener('click', () => {
    const l = copy();
    l.formula = $('formula').value;
    propose(l, 'formula-error');
  });
}

/* ---- Save and done ------------------------------------------------------ */

async function save(replace) {
  const res = await api('POST', '/api/save', { replace });
  $('confirm').hidden = true;
  if (res.status === 409) {
    $('confirm-text').textContent = res.data.error;
    $('confirm').hidden = false;
    return;
  }
  const saved = $('saved');
  saved.hidden = false;
  saved.textContent = res.status === 200 ? `Saved ${res.data.path}. Import with: ${res.data.command}` : res.data.error;
  document.body.dataset.saved = res.status === 200 ? res.data.path : '';
}

async function start() {
  measure();
  const res = await api('GET', '/api/layout');
  if (res.status !== 200) { status(res.data.error); return; }
  state.layout = res.data.layout;
  state.total = res.data.lines;
  $('file').textContent = `${res.data.file} (${res.data.lines} lines) → ${res.data.output}`;
  wirePanel();
  showPanel();
  const grid = $('grid');
  let timer = 0;
  grid.addEventListener('scroll', () => { clearTimeout(timer); timer = setTimeout(refreshView, 80); });
  grid.addEventListener('mousedown', onMouseDown);
  grid.addEventListener('click', onGutterClick);
  window.addEventListener('mousemove', onMouseMove);
  window.addEventListener('mouseup', onMouseUp);
  window.addEventListener('resize', refreshView);
  $('line-menu').addEventListener('click', onLineMenu);
  $('save').addEventListener('click', () => save(false));
  $('confirm-replace').addEventListener('click', () => save(true));
  $('confirm-cancel').addEventListener('click', () => { $('confirm').hidden = true; });
  $('done').addEventListener('click', async () => {
    await api('POST', '/api/done');
    document.body.innerHTML = '<p style="padding:2em">The designer has stopped; you may close this page.</p>';
  });
  drawBands();
  await refreshView();
}

window.designerState = state; /* for the browser tests */
start();
