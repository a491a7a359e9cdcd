// Named so that no route takes it: paths beginning with "/upload" are the upload page.
// The upload page: sends the chosen files as one multipart body to the
// destination folder the page was opened for.
(function () {
  var form = document.getElementById('uploadForm');
  var target = form.getAttribute('data-target') || '';
  form.action = '/uploads/uploadfile?to=' + target.split('/').map(encodeURIComponent).join('/');
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    var data = new FormData();
    var files = document.getElementById('files').files;
    for (var i = 0; i < files.length; i++) data.append('files[]', files[i], files[i].name);
    var status = document.getElementById('status');
    status.textContent = '\u2026';
    // The server answers what it stored: a failure shows its reason, never a tick.
    fetch(form.action, {method: 'POST', body: data}).then(function (r) { return r.json(); })
      .then(function (j) {
        status.className = j.success ? 'ok' : 'failed';
        status.textContent = j.success ? '\u2713 ' + files.length : '\u2717 ' + (j.error || '');
      })
      .catch(function () { status.className = 'failed'; status.textContent = '\u2717'; });
  });
})();
