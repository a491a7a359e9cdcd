// The page script every browser page runs, in every frame, once its document
// has loaded. The browser appends three lines to it: the poster address,
// then the two set-up calls below. Messages go to the application through
// the script message handler "theApp" as {method, params, callBackID}; the
// application answers requests through theApp.methodCallback.
var posterUrl = "";

var theApp = window.theApp || {};
theApp.callbacks = theApp.callbacks || {};
theApp.nextCallBackID = theApp.nextCallBackID || 1;

// Posts one message; a request (a `callback` given) gets its answer through
// theApp.methodCallback.
theApp.post = function (method, params, callback) {
  var message = { method: method, params: params };
  if (callback) {
    var id = String(theApp.nextCallBackID++);
    theApp.callbacks[id] = callback;
    message.callBackID = id;
  }
  try {
    window.webkit.messageHandlers.theApp.postMessage(message);
  } catch (e) {
    // No application behind this page.
  }
};

// The application's answer to a request.
theApp.methodCallback = function (callBackID, response) {
  var callback = theApp.callbacks[callBackID];
  if (!callback) return;
  delete theApp.callbacks[callBackID];
  callback(response);
};

window.theApp = theApp;

// Watching the frame's video and audio elements.
function setupVideoPlayingListener() {}
function setupAudioPlayingListener() {}

// Tidies the pages of the cloud-drive site after each load.
function modify_baidu_page() {
  return true;
}
