// The folder page: lists the folder in pages from the JSON listing and
// drives renaming, new folders and deletion. Names are always put into the
// page as text, never as markup.
(function () {
  var main = document.getElementById('folder');
  var folder = main.getAttribute('data-path') || '';
  if (folder === '/') folder = '';
  var pageIndex = 0, pageSize = 50, total = 0;

  function post(url, fields) {
    var body = new URLSearchParams();
    Object.keys(fields).forEach(function (k) { body.set(k, fields[k]); });
    return fetch(url, {method: 'POST', body: body});
  }

  function link(href, text) {
    var a = document.createElement('a');
    a.href = href;
    a.textContent = text;
    return a;
  }

  // Every name travels percent-encoded by component, so that ",", "&",
  // "=", "+", "#", "%" and "?" in names reach the server as they are.
  function encodePath(p) { return p.split('/').map(encodeURIComponent).join('/'); }
  document.getElementById('uploadLink').href = '/upload?to=' + encodePath(folder);

  function row(entry) {
    var li = document.createElement('li');
    var box = document.createElement('input');
    box.type = 'checkbox';
    box.value = entry.path;
    li.appendChild(box);
    var img = document.createElement('img');
    img.src = '/uploads?thumb=' + encodePath(entry.path);
    img.alt = '';
    li.appendChild(img);
    var name = document.createElement('span');
    name.className = 'name';
    if (entry.type === 'dir') name.appendChild(link('/uploads/' + encodePath(entry.path), entry.name));
    else name.appendChild(link('/download?file=uploads/' + encodePath(entry.path), entry.name));
    li.appendChild(name);
    var meta = document.createElement('span');
    meta.className = 'meta';
    meta.textContent = (entry.size ? entry.size + ' \u00b7 ' : '') + entry.date;
    li.appendChild(meta);
    var rename = document.createElement('button');
    rename.textContent = '\u270e';
    rename.onclick = function () {
      var to = prompt('', entry.name);
      if (!to || to === entry.name) return;
      post('/uploads/dir', {type: 'changename', path: folder, old: entry.name, 'new': to}).then(load);
    };
    li.appendChild(rename);
    return li;
  }

  function load() {
    fetch('/uploads/getlist?path=' + encodePath(folder) + '&pageIndex=' + pageIndex + '&pageSize=' + pageSize)
      .then(function (r) { return r.json(); })
      .then(function (list) {
        total = list.total;
        var ul = document.getElementById('list');
        ul.textContent = '';
        list.data.forEach(function (e) { ul.appendChild(row(e)); });
        var pages = Math.max(1, Math.ceil(total / pageSize));
        document.getElementById('pageInfo').textContent = (pageIndex + 1) + ' / ' + pages;
      });
  }

  document.getElementById('prev').onclick = function () { if (pageIndex > 0) { pageIndex--; load(); } };
  document.getElementById('next').onclick = function () {
    if ((pageIndex + 1) * pageSize < total) { pageIndex++; load(); }
  };
  document.getElementById('checkAll').onchange = function (e) {
    document.querySelectorAll('#list input[type=checkbox]').forEach(function (b) { b.checked = e.target.checked; });
  };
  document.getElementById('deleteButton').onclick = function () {
    var items = [];
    document.querySelectorAll('#list input[type=checkbox]:checked').forEach(function (b) { items.push(b.value); });
    if (items.length === 0) return;
    if (!confirm(items.length === 1 ? 'Delete 1 item?' : 'Delete ' + items.length + ' items?')) return;
    post('/delete', {items: items.map(encodePath).join(',')}).then(load);
  };
  document.getElementById('newFolderButton').onclick = function () {
    var name = prompt('', 'New');
    if (!name) return;
    post('/uploads/dir', {type: 'new', path: folder, name: name}).then(load);
  };
  load();
})();
