// The page of `qrx serve`: archives, their entries and previews.
// Everything that comes from an archive (names above all) is hostile input:
// the DOM is built with createElement and textContent only.
'use strict';

(() => {
  const ROW_HEIGHT = 24;       // px; the same as .row in style.css
  const OVERSCAN = 8;          // rows drawn above and below the visible ones
  const POLL_MS = 200;         // progress polls while an archive is listed
  const HEX_BYTES = 4096;
  const TEXT_BYTES = 65536;

  const IMAGE_EXT = new Set(['png', 'bmp', 'gif', 'jpg', 'jpeg', 'webp', 'ico']);
  const AUDIO_EXT = new Set(['wav', 'ogg', 'mp3']);
  const MODULE_EXT = new Set(['mod', 's3m', 'xm', 'it', 'mtm', 'umx', '669', 'stm', 'far', 'ult', 'med']);
  const TEXT_EXT = new Set(['txt', 'cfg', 'ini', 'log', 'md', 'nfo', 'diz', 'def', 'con', 'rc', 'bat', 'csv',
    'xml', 'htm', 'html', 'json', 'lst', 'inf', 'int', 'uc', 'qc', 'shader', 'script', 'lua', 'mnu', 'textbuffer']);

  const $ = (id) => document.getElementById(id);
  const els = {
    archives: $('archives'), folders: $('folders'), title: $('archive-title'), filter: $('filter'),
    downloadSelected: $('download-selected'), checkAll: $('check-all'), rows: $('rows'),
    spacer: $('rows-spacer'), status: $('status'), preview: $('preview'), listing: $('listing'),
    listingText: $('listing-text'), listingProgress: $('listing-progress'),
    zipForm: $('zip-form'), zipFrame: $('zip-frame'),
  };

  // One node with optional class and text; children appended in order.
  function el(tag, className, text, ...children) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = text;
    for (const child of children) if (child) node.append(child);
    return node;
  }

  const numberFormat = new Intl.NumberFormat('en');
  function formatSize(bytes) {
    if (bytes < 1024) return `${bytes} B`;
    const units = ['KiB', 'MiB', 'GiB', 'TiB'];
    let value = bytes / 1024;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit += 1; }
    return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
  }

  class HttpError extends Error {}

  // JSON from the API; an error answer becomes an Error with its text.
  async function getJson(url, signal) {
    const response = await fetch(url, { signal, credentials: 'same-origin' });
    if (!response.ok) throw new HttpError(await errorText(response));
    return response.json();
  }

  async function errorText(response) {
    if (response.status === 403) return 'Access refused: open the address qrx serve printed, with its token.';
    try {
      const body = await response.json();
      if (body && typeof body.error === 'string') return body.error;
    } catch (_) { /* no JSON body */ }
    return `The server answered ${response.status}.`;
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const entryUrl = (archiveId, index, query = '') =>
    `/api/archives/${archiveId}/entries/${index}${query ? `?${query}` : ''}`;

  // ---- Trees -------------------------------------------------------------

  // Folder nodes: {name, path, folders: Map, items: [], total}.
  function makeFolder(name, path) { return { name, path, folders: new Map(), items: [], total: 0 }; }

  function folderOf(root, parts) {
    let node = root;
    for (const part of parts) {
      let next = node.folders.get(part);
      if (!next) {
        next = makeFolder(part, node.path ? `${node.path}/${part}` : part);
        node.folders.set(part, next);
      }
      node = next;
    }
    return node;
  }

  function countTotals(node) {
    node.total = node.items.length;
    for (const child of node.folders.values()) node.total += countTotals(child);
    return node.total;
  }

  const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  const sortedFolders = (node) => [...node.folders.values()].sort((a, b) => byName.compare(a.name, b.name));

  // A tree item with a twisty that opens and closes its group; children are
  // made the first time it opens, so large trees cost only what is shown.
  function treeFolder(label, count, open, fillGroup, onPick) {
    const item = el('li', 'tree-item');
    item.setAttribute('role', 'treeitem');
    const row = el('div', 'tree-row');
    const twisty = el('button', 'twisty', '');
    twisty.type = 'button';
    twisty.tabIndex = -1;  // the arrow keys reach it; Tab goes label to label
    twisty.setAttribute('aria-label', `Open or close ${label}`);
    // Without a pick of its own, the label opens and closes the folder.
    const name = el('button', 'tree-label folder', label);
    name.type = 'button';
    row.append(twisty, name, el('span', 'count', count));
    const group = el('ul', 'tree-group');
    group.setAttribute('role', 'group');
    item.append(row, group);
    let filled = false;
    const setOpen = (value) => {
      if (value && !filled) { fillGroup(group); filled = true; }
      item.setAttribute('aria-expanded', String(value));
      group.hidden = !value;
    };
    const toggle = () => setOpen(item.getAttribute('aria-expanded') !== 'true');
    twisty.addEventListener('click', toggle);
    name.addEventListener('click', onPick ? () => onPick(item) : toggle);
    setOpen(open);
    return item;
  }

  // Arrow keys in a tree: up and down through the shown labels, right opens
  // a folder, left closes it (or goes to its parent), Home and End.
  function treeKeys(holder) {
    holder.addEventListener('keydown', (event) => {
      const label = event.target.closest('.tree-label');
      if (!label) return;
      const labels = [...holder.querySelectorAll('button.tree-label')].filter((b) => b.offsetParent !== null);
      const at = labels.indexOf(label);
      const item = label.closest('.tree-item');
      const open = item.getAttribute('aria-expanded');
      let target = null;
      if (event.key === 'ArrowDown') target = labels[at + 1];
      else if (event.key === 'ArrowUp') target = labels[at - 1];
      else if (event.key === 'Home') target = labels[0];
      else if (event.key === 'End') target = labels[labels.length - 1];
      else if (event.key === 'ArrowRight' && open === 'false') item.querySelector('.twisty').click();
      else if (event.key === 'ArrowLeft' && open === 'true') item.querySelector('.twisty').click();
      else if (event.key === 'ArrowLeft') {
        const parent = item.parentElement.closest('.tree-item');
        if (parent) target = parent.querySelector('.tree-label');
      } else return;
      event.preventDefault();
      if (target && target.tagName === 'BUTTON') target.focus();
    });
  }

  // ---- Archives ----------------------------------------------------------

  const state = {
    archives: [],
    archiveButtons: new Map(),  // id -> its button, count and format
    archiveSeq: 0,
    // Listings already fetched, by archive id: the server lists an archive
    // once per run, so going back to one costs no new request.
    listings: new Map(),
    current: null,              // the open archive, see openArchive
  };

  function archiveCount(archive) {
    return archive.count === null || archive.count === undefined ? '…' : numberFormat.format(archive.count);
  }

  function renderArchives() {
    els.archives.replaceChildren();
    state.archiveButtons.clear();
    if (state.archives.length === 0) {
      els.archives.append(el('p', 'note', 'No archive found under the given paths.'));
      return;
    }
    const root = makeFolder('', '');
    for (const archive of state.archives) {
      const parts = String(archive.path).split('/').filter((p) => p !== '');
      const base = parts.pop() || String(archive.path);
      folderOf(root, parts).items.push({ base, archive });
    }
    countTotals(root);
    const fill = (node, group) => {
      for (const child of sortedFolders(node)) {
        group.append(treeFolder(child.name, numberFormat.format(child.total), true, (g) => fill(child, g)));
      }
      const items = [...node.items].sort((a, b) => byName.compare(a.base, b.base));
      for (const { base, archive } of items) group.append(archiveItem(base, archive));
    };
    const tree = el('ul', 'tree');
    tree.setAttribute('role', 'tree');
    tree.setAttribute('aria-label', 'Archives');
    fill(root, tree);
    els.archives.append(tree);
  }

  function archiveItem(base, archive) {
    const item = el('li', 'tree-item leaf');
    item.setAttribute('role', 'treeitem');
    // The format is known once the archive has been listed.
    const format = el('span', 'format', archive.format || '');
    const button = el('button', 'tree-label archive', null, el('span', 'archive-name', base), format);
    button.type = 'button';
    button.title = `${archive.path} — ${formatSize(archive.size)}`;
    button.dataset.archiveId = String(archive.id);
    button.addEventListener('click', () => openArchive(archive));
    const count = el('span', 'count', archiveCount(archive));
    item.append(el('div', 'tree-row', null, el('span', 'twisty-space'), button, count));
    state.archiveButtons.set(archive.id, { button, count, format });
    return item;
  }

  function markOpenArchive(id) {
    for (const [archiveId, { button }] of state.archiveButtons) {
      button.classList.toggle('current', archiveId === id);
      if (archiveId === id) button.setAttribute('aria-current', 'true'); else button.removeAttribute('aria-current');
    }
  }

  async function loadArchives() {
    try {
      state.archives = await getJson('/api/archives');
    } catch (error) {
      els.archives.replaceChildren(el('p', 'note error', error.message));
      return;
    }
    renderArchives();
    const wanted = Number(new URLSearchParams(location.hash.slice(1)).get('archive'));
    const archive = state.archives.find((a) => a.id === wanted);
    if (archive) openArchive(archive);
  }

  // ---- Opening an archive ------------------------------------------------

  function showListing(text, percent) {
    els.listing.hidden = false;
    els.listingText.classList.remove('error');
    els.listingText.textContent = text;
    if (percent === null) els.listingProgress.removeAttribute('value');
    else els.listingProgress.value = percent;
  }

  async function openArchive(archive) {
    const seq = ++state.archiveSeq;
    const isCurrent = () => seq === state.archiveSeq;
    markOpenArchive(archive.id);
    history.replaceState(null, '', `#archive=${archive.id}`);
    state.current = null;
    els.title.replaceChildren(el('span', 'archive-path', archive.path));
    els.filter.disabled = true;
    els.checkAll.disabled = true;
    clearTable();
    els.rows.setAttribute('aria-busy', 'true');
    els.folders.replaceChildren();
    showPreviewNote('Pick an entry to see it here.');
    const listed = state.listings.get(archive.id);
    if (listed) {
      showArchive(archive, listed);
      return;
    }
    showListing(`Listing ${archive.path}…`, null);

    let finished = false;
    const entries = getJson(`/api/archives/${archive.id}/entries`);
    entries.then(() => {}, () => {}).finally(() => { finished = true; });
    // The listing request waits until the driver is done; meanwhile the
    // progress route tells how far it is.
    (async () => {
      await sleep(POLL_MS);
      while (!finished && isCurrent()) {
        try {
          const progress = await getJson(`/api/archives/${archive.id}/progress`);
          if (finished || !isCurrent()) break;
          const percent = Math.max(0, Math.min(100, Number(progress.percent) || 0));
          showListing(`Listing ${archive.path}… ${percent}%`, percent);
        } catch (_) { break; }
        await sleep(POLL_MS);
      }
    })();

    let doc;
    try {
      doc = await entries;
    } catch (error) {
      if (isCurrent()) {
        showListing(`${archive.path}: ${error.message}`, 0);
        els.listingText.classList.add('error');
        els.rows.setAttribute('aria-busy', 'false');
      }
      return;
    }
    const listing = { doc, entries: doc.entries.map((raw) => entryModel(raw, doc.separator)) };
    state.listings.set(archive.id, listing);
    archive.count = doc.count;
    archive.format = doc.format;
    const shown = state.archiveButtons.get(archive.id);
    if (shown) {
      shown.count.textContent = archiveCount(archive);
      shown.format.textContent = doc.format;
    }
    if (isCurrent()) showArchive(archive, listing);
  }

  function entryModel(raw, separator) {
    let shown = raw.path;
    if (shown === null || shown === undefined) {
      shown = separator && separator !== '/' ? raw.name.split(separator).join('/') : raw.name;
    }
    if (shown === '') shown = '(no name)';
    const slash = shown.lastIndexOf('/');
    const folder = slash >= 0 ? shown.slice(0, slash) : '';
    const base = slash >= 0 ? shown.slice(slash + 1) : shown;
    const dot = base.lastIndexOf('.');
    return {
      index: raw.index, name: raw.name, path: raw.path, offset: raw.offset, size: raw.size,
      dataX: raw.data_x, dataY: raw.data_y, convert: raw.convert || null,
      shown, folder, base, ext: dot > 0 ? base.slice(dot + 1).toLowerCase() : '', lower: shown.toLowerCase(),
    };
  }

  function showArchive(archive, { doc, entries }) {
    els.listing.hidden = true;
    state.current = {
      archive, doc, entries,
      byIndex: new Map(entries.map((e) => [e.index, e])),
      folder: null,          // a folder path whose entries are shown; null: every entry
      filter: '',
      sort: null,            // {key, dir}; null: the archive's order
      view: entries,
      cursor: -1,            // position in view
      checked: new Set(),    // entry indexes
      lastChecked: -1,
      previewed: null,
    };
    const title = doc.title || doc.format;
    els.title.replaceChildren(el('span', 'archive-path', archive.path),
      el('span', 'archive-meta', `${title} · ${doc.driver} · ${numberFormat.format(doc.count)} entries · ${formatSize(archive.size)}`));
    els.rows.setAttribute('aria-busy', 'false');
    els.filter.disabled = false;
    els.filter.value = '';
    els.checkAll.disabled = false;
    renderFolders();
    updateView();
  }

  // ---- Folders of the open archive ---------------------------------------

  function renderFolders() {
    const current = state.current;
    const root = makeFolder('', '');
    for (const e of current.entries) folderOf(root, e.folder ? e.folder.split('/') : []).items.push(e);
    countTotals(root);
    const pick = (item, folder) => {
      for (const node of els.folders.querySelectorAll('.tree-row.current')) node.classList.remove('current');
      item.querySelector('.tree-row').classList.add('current');
      current.folder = folder;
      current.cursor = -1;
      updateView();
    };
    const fill = (node, group) => {
      for (const child of sortedFolders(node)) {
        group.append(treeFolder(child.name, numberFormat.format(child.total), false, (g) => fill(child, g),
          (item) => pick(item, child.path)));
      }
    };
    const tree = el('ul', 'tree');
    tree.setAttribute('role', 'tree');
    tree.setAttribute('aria-label', 'Folders of the archive');
    const all = treeFolder('All entries', numberFormat.format(root.total), true, (g) => fill(root, g),
      (item) => pick(item, null));
    all.querySelector('.tree-row').classList.add('current');
    tree.append(all);
    els.folders.replaceChildren(tree);
  }

  // ---- The table ---------------------------------------------------------

  const compareBy = {
    name: (a, b) => byName.compare(a.shown, b.shown) || a.index - b.index,
    size: (a, b) => a.size - b.size || a.index - b.index,
    offset: (a, b) => a.offset - b.offset || a.index - b.index,
  };

  function updateView() {
    const current = state.current;
    if (!current) return;
    const { folder, filter } = current;
    const inFolder = folder === null ? () => true : (e) => e.folder === folder || e.folder.startsWith(`${folder}/`);
    let view = current.entries.filter((e) => inFolder(e) && (!filter || e.lower.includes(filter)));
    if (current.sort) {
      view = view.slice().sort(compareBy[current.sort.key]);
      if (current.sort.dir < 0) view.reverse();
    }
    current.view = view;
    current.cursor = Math.min(current.cursor, view.length - 1);
    for (const button of document.querySelectorAll('.table-head .sort')) {
      const key = button.dataset.sort;
      const sorted = current.sort && current.sort.key === key;
      button.setAttribute('aria-sort', sorted ? (current.sort.dir > 0 ? 'ascending' : 'descending') : 'none');
    }
    els.spacer.style.height = `${view.length * ROW_HEIGHT}px`;
    els.rows.setAttribute('aria-rowcount', String(view.length));
    els.rows.scrollTop = 0;
    renderRows();
    updateSelectionControls();
  }

  const rowPool = [];

  function makeRow() {
    const row = el('div', 'row');
    row.setAttribute('role', 'row');
    const check = el('input');
    check.type = 'checkbox';
    check.tabIndex = -1;
    const name = el('span', 'cell name');
    const size = el('span', 'cell size');
    const offset = el('span', 'cell offset');
    const checkCell = el('span', 'cell check', null, check);
    for (const cell of [checkCell, name, size, offset]) cell.setAttribute('role', 'gridcell');
    row.append(checkCell, name, size, offset);
    row.parts = { check, name, size, offset };
    check.addEventListener('click', (event) => {
      event.stopPropagation();
      toggleChecked(row.position, event.shiftKey);
    });
    row.addEventListener('click', () => {
      setCursor(row.position);
      openPreview(state.current.view[row.position]);
    });
    els.spacer.append(row);
    return row;
  }

  function clearTable() {
    els.spacer.style.height = '0px';
    for (const row of rowPool) row.hidden = true;
    els.status.textContent = '';
  }

  // Draws only the rows in sight (and a few around them), reusing the same
  // row elements, so 20 000 entries cost what 40 do.
  function renderRows() {
    const current = state.current;
    if (!current) return;
    const { view } = current;
    const first = Math.max(0, Math.floor(els.rows.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const wanted = Math.ceil(els.rows.clientHeight / ROW_HEIGHT) + 2 * OVERSCAN;
    const last = Math.min(view.length, first + wanted);
    while (rowPool.length < last - first) rowPool.push(makeRow());
    for (let i = 0; i < rowPool.length; ++i) {
      const row = rowPool[i];
      const position = first + i;
      if (position >= last) { row.hidden = true; continue; }
      const e = view[position];
      row.hidden = false;
      row.position = position;
      row.style.transform = `translateY(${position * ROW_HEIGHT}px)`;
      row.setAttribute('aria-rowindex', String(position + 1));
      row.dataset.index = String(e.index);
      row.parts.name.textContent = e.shown;
      row.parts.name.title = e.shown;
      row.parts.size.textContent = numberFormat.format(e.size);
      row.parts.offset.textContent = numberFormat.format(e.offset);
      const checked = current.checked.has(e.index);
      row.parts.check.checked = checked;
      row.parts.check.setAttribute('aria-label', `Select ${e.shown}`);
      row.classList.toggle('checked', checked);
      row.classList.toggle('cursor', position === current.cursor);
      row.setAttribute('aria-selected', String(position === current.cursor));
      row.classList.toggle('previewed', current.previewed === e);
    }
  }

  let renderQueued = false;
  els.rows.addEventListener('scroll', () => {
    if (renderQueued) return;
    renderQueued = true;
    requestAnimationFrame(() => { renderQueued = false; renderRows(); });
  });
  window.addEventListener('resize', () => renderRows());

  function setCursor(position) {
    const current = state.current;
    if (!current || current.view.length === 0) return;
    current.cursor = Math.max(0, Math.min(current.view.length - 1, position));
    const top = current.cursor * ROW_HEIGHT;
    const viewport = els.rows;
    if (top < viewport.scrollTop) viewport.scrollTop = top;
    else if (top + ROW_HEIGHT > viewport.scrollTop + viewport.clientHeight) {
      viewport.scrollTop = top + ROW_HEIGHT - viewport.clientHeight;
    }
    renderRows();
  }

  els.rows.addEventListener('keydown', (event) => {
    const current = state.current;
    if (!current || current.view.length === 0) return;
    const page = Math.max(1, Math.floor(els.rows.clientHeight / ROW_HEIGHT) - 1);
    const moves = {
      ArrowDown: current.cursor + 1, ArrowUp: Math.max(0, current.cursor - 1),
      PageDown: current.cursor + page, PageUp: current.cursor - page,
      Home: 0, End: current.view.length - 1,
    };
    if (event.key in moves) {
      setCursor(moves[event.key]);
    } else if (event.key === 'Enter' && current.cursor >= 0) {
      openPreview(current.view[current.cursor]);
    } else if (event.key === ' ' && current.cursor >= 0) {
      toggleChecked(current.cursor, event.shiftKey);
    } else {
      return;
    }
    event.preventDefault();
  });

  for (const button of document.querySelectorAll('.table-head .sort')) {
    button.addEventListener('click', () => {
      const current = state.current;
      if (!current) return;
      const key = button.dataset.sort;
      current.sort = current.sort && current.sort.key === key ? { key, dir: -current.sort.dir } : { key, dir: 1 };
      current.cursor = -1;
      updateView();
    });
  }

  let filterTimer = 0;
  els.filter.addEventListener('input', () => {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(() => {
      if (!state.current) return;
      state.current.filter = els.filter.value.trim().toLowerCase();
      state.current.cursor = -1;
      updateView();
    }, 80);
  });
  els.filter.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && els.filter.value) {
      event.preventDefault();
      els.filter.value = '';
      els.filter.dispatchEvent(new Event('input'));
    } else if (event.key === 'ArrowDown' || event.key === 'Enter') {
      event.preventDefault();
      els.rows.focus();
      if (state.current && state.current.cursor < 0) setCursor(0);
    }
  });
  document.addEventListener('keydown', (event) => {
    const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement;
    if (event.key === '/' && !typing && !els.filter.disabled) {
      event.preventDefault();
      els.filter.focus();
      els.filter.select();
    }
  });

  // ---- Selection and ZIP download ----------------------------------------

  function toggleChecked(position, range) {
    const current = state.current;
    const e = current.view[position];
    const on = !current.checked.has(e.index);
    const from = range && current.lastChecked >= 0 ? Math.min(current.lastChecked, position) : position;
    const to = range && current.lastChecked >= 0 ? Math.max(current.lastChecked, position) : position;
    for (let i = from; i <= to && i < current.view.length; ++i) {
      if (on) current.checked.add(current.view[i].index); else current.checked.delete(current.view[i].index);
    }
    current.lastChecked = position;
    renderRows();
    updateSelectionControls();
  }

  els.checkAll.addEventListener('change', () => {
    const current = state.current;
    if (!current) return;
    for (const e of current.view) {
      if (els.checkAll.checked) current.checked.add(e.index); else current.checked.delete(e.index);
    }
    renderRows();
    updateSelectionControls();
  });

  function updateSelectionControls() {
    const current = state.current;
    const checked = current ? current.checked.size : 0;
    els.downloadSelected.disabled = checked === 0;
    els.downloadSelected.textContent = checked ? `Download selected (${numberFormat.format(checked)}) as ZIP`
      : 'Download selected';
    if (!current) return;
    const shownChecked = current.view.reduce((n, e) => n + (current.checked.has(e.index) ? 1 : 0), 0);
    els.checkAll.checked = current.view.length > 0 && shownChecked === current.view.length;
    els.checkAll.indeterminate = shownChecked > 0 && shownChecked < current.view.length;
    const total = current.entries.length;
    const shown = current.view.length;
    let text = shown === total ? `${numberFormat.format(total)} entries`
      : `${numberFormat.format(shown)} of ${numberFormat.format(total)} entries shown`;
    if (checked) text += ` · ${numberFormat.format(checked)} selected`;
    els.status.textContent = text;
  }

  // The selection goes as a form body (a URI would hold only a few hundred
  // indexes) into a hidden frame: the ZIP arrives as a download and the page
  // stays; an error answer loads in the frame instead, and is shown here.
  let zipPending = false;
  els.downloadSelected.addEventListener('click', () => {
    const current = state.current;
    if (!current || current.checked.size === 0) return;
    els.zipForm.action = `/api/archives/${current.archive.id}/zip`;
    els.zipForm.replaceChildren(...[...current.checked].sort((a, b) => a - b).map((index) => {
      const field = el('input');
      field.type = 'hidden';
      field.name = 'index';
      field.value = String(index);
      return field;
    }));
    zipPending = true;
    els.zipForm.submit();
    els.zipForm.replaceChildren();
  });
  els.zipFrame.addEventListener('load', () => {
    const doc = els.zipFrame.contentDocument;
    if (!zipPending || !doc || doc.URL === 'about:blank' || !doc.body) return;
    zipPending = false;
    const body = doc.body.textContent;
    let text = body;
    try { text = JSON.parse(body).error || body; } catch (_) { /* not JSON: shown as it is */ }
    els.status.textContent = `The ZIP could not be made: ${text || 'the server refused it'}`;
  });

  // ---- Preview -----------------------------------------------------------

  let previewAbort = null;

  function showPreviewNote(text) {
    if (previewAbort) previewAbort.abort();
    els.preview.replaceChildren(el('p', 'note', text));
  }

  function previewKind(e) {
    if (e.size === 0) return 'empty';
    if (e.convert === 'png') return 'converted';
    if (IMAGE_EXT.has(e.ext)) return 'image';
    if (AUDIO_EXT.has(e.ext)) return 'audio';
    if (MODULE_EXT.has(e.ext)) return 'module';
    if (TEXT_EXT.has(e.ext)) return 'text';
    return 'hex';
  }

  function detail(term, value) { return [el('dt', null, term), el('dd', null, value)]; }

  function openPreview(e) {
    const current = state.current;
    if (!current || !e) return;
    current.previewed = e;
    renderRows();
    const id = current.archive.id;
    const kind = previewKind(e);

    const downloadButton = el('a', 'button primary', 'Download');
    downloadButton.href = entryUrl(id, e.index);
    downloadButton.download = '';
    const actions = el('div', 'actions', null, downloadButton);
    if (e.convert === 'png') {
      const png = el('a', 'button', 'Download as PNG');
      png.href = entryUrl(id, e.index, 'convert=png');
      png.download = '';
      actions.append(png);
    }
    const views = el('div', 'views');
    views.setAttribute('role', 'group');
    views.setAttribute('aria-label', 'View as');
    const body = el('div', 'preview-body');
    const show = (view, button) => {
      for (const b of views.children) b.setAttribute('aria-pressed', String(b === button));
      renderPreviewBody(body, id, e, view);
    };
    const viewChoices = [];
    if (kind !== 'hex' && kind !== 'text' && kind !== 'empty') viewChoices.push(['Preview', kind]);
    if (kind !== 'empty') viewChoices.push(['Text', 'text'], ['Hex', 'hex']);
    for (const [label, view] of viewChoices) {
      const button = el('button', 'button small', label);
      button.type = 'button';
      button.dataset.view = view;
      button.addEventListener('click', () => show(view, button));
      views.append(button);
    }

    const facts = el('dl', 'facts', null, ...detail('Size', `${numberFormat.format(e.size)} bytes`),
      ...detail('Offset', numberFormat.format(e.offset)), ...detail('Index', String(e.index)));
    if (e.name !== e.shown) facts.append(...detail('Stored name', e.name));
    if (e.dataX || e.dataY) facts.append(...detail('Driver fields', `${e.dataX}, ${e.dataY}`));

    const heading = el('h2', 'preview-title', e.base);
    heading.title = e.shown;
    els.preview.replaceChildren(heading, el('p', 'preview-path', e.shown), facts, actions, views, body);
    const first = [...views.children].find((b) => b.dataset.view === kind) || views.firstElementChild;
    if (first) show(first.dataset.view, first); else renderPreviewBody(body, id, e, kind);
  }

  function renderPreviewBody(body, id, e, view) {
    if (previewAbort) previewAbort.abort();
    previewAbort = new AbortController();
    const { signal } = previewAbort;
    body.replaceChildren();
    body.dataset.view = view;
    if (view === 'empty') {
      body.append(el('p', 'note', 'This entry is empty.'));
    } else if (view === 'converted' || view === 'image') {
      const image = el('img', 'picture');
      image.alt = e.base;
      const frame = el('div', 'picture-frame', null, image);
      const caption = el('p', 'note');
      image.addEventListener('load', () => {
        caption.textContent = `${image.naturalWidth} × ${image.naturalHeight}`;
        // Small pictures are scaled up with their pixels kept sharp.
        const scale = Math.max(1, Math.floor(Math.min(320 / image.naturalWidth, 320 / image.naturalHeight)));
        image.style.width = `${image.naturalWidth * scale}px`;
      });
      image.addEventListener('error', () => {
        caption.textContent = view === 'converted' ? 'The picture could not be converted.'
          : 'The browser cannot show this picture; see it as Hex.';
        caption.classList.add('error');
        frame.hidden = true;
      });
      image.src = entryUrl(id, e.index, view === 'converted' ? 'convert=png&inline=1' : 'inline=1');
      body.append(frame, caption);
    } else if (view === 'audio') {
      const audio = el('audio', 'sound');
      audio.controls = true;
      audio.preload = 'metadata';
      audio.src = entryUrl(id, e.index, 'inline=1');
      audio.addEventListener('error', () => body.append(el('p', 'note error', 'The browser cannot play this sound.')));
      body.append(audio);
    } else if (view === 'module') {
      body.append(el('p', 'note', 'A tracker module: browsers do not play these. Download it for a module player.'));
    } else if (view === 'text') {
      const pre = el('pre', 'text-view', 'Loading…');
      body.append(pre);
      fetchText(entryUrl(id, e.index, 'text=1'), signal).then((text) => {
        pre.textContent = text;
        if (e.size > TEXT_BYTES) body.append(el('p', 'note', `The first 64 KiB of ${formatSize(e.size)}.`));
      }, (error) => showFailure(pre, error));
    } else {
      const pre = el('pre', 'hex-view', 'Loading…');
      body.append(pre);
      fetchBytes(entryUrl(id, e.index, `head=${HEX_BYTES}`), signal).then((bytes) => {
        pre.textContent = hexDump(bytes);
        if (e.size > HEX_BYTES) body.append(el('p', 'note', `The first ${numberFormat.format(HEX_BYTES)} of ${numberFormat.format(e.size)} bytes.`));
      }, (error) => showFailure(pre, error));
    }
  }

  function showFailure(node, error) {
    if (error.name === 'AbortError') return;
    node.textContent = error.message;
    node.classList.add('error');
  }

  async function fetchText(url, signal) {
    const response = await fetch(url, { signal, credentials: 'same-origin' });
    if (!response.ok) throw new HttpError(await errorText(response));
    return response.text();
  }

  async function fetchBytes(url, signal) {
    const response = await fetch(url, { signal, credentials: 'same-origin' });
    if (!response.ok) throw new HttpError(await errorText(response));
    return new Uint8Array(await response.arrayBuffer());
  }

  // Offset, sixteen bytes in hex, and the same bytes as ASCII.
  function hexDump(bytes) {
    const lines = [];
    for (let at = 0; at < bytes.length; at += 16) {
      const row = bytes.subarray(at, Math.min(at + 16, bytes.length));
      let hex = '';
      let ascii = '';
      for (let i = 0; i < 16; ++i) {
        if (i === 8) hex += ' ';
        if (i < row.length) {
          hex += `${row[i].toString(16).padStart(2, '0')} `;
          ascii += row[i] >= 0x20 && row[i] < 0x7f ? String.fromCharCode(row[i]) : '.';
        } else {
          hex += '   ';
        }
      }
      lines.push(`${at.toString(16).padStart(8, '0')}  ${hex} ${ascii}`);
    }
    return lines.join('\n');
  }

  treeKeys(els.archives);
  treeKeys(els.folders);
  loadArchives();
})();
