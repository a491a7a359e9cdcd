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

// Watching the frame's video and audio elements: one "playing" listener in
// the capture phase of the document sees every element of the frame, also
// those added later; elements made by script and never put into the
// document are watched when they are told to play. Each start is reported
// as "OnMediaPlaying" with {url, duration, is_video (videos only), poster}.
theApp.mediaParams = function (element) {
  var params = { url: element.currentSrc || element.src || "" };
  var duration = element.duration;
  // NaN (not known yet) and Infinity (a live stream) say nothing.
  if (typeof duration === "number" && isFinite(duration)) params.duration = duration;
  if (element.tagName === "VIDEO") {
    params.is_video = true;
    if (element.poster) params.poster = element.poster;
  }
  return params;
};

theApp.reportPlaying = function (element) {
  if (!element || (element.tagName !== "VIDEO" && element.tagName !== "AUDIO")) return;
  var params = theApp.mediaParams(element);
  if (!params.url || params.url.indexOf("blob:") === 0) return;
  theApp.post("OnMediaPlaying", params);
};

theApp.watchMedia = function (tagName) {
  theApp.watched = theApp.watched || {};
  if (!theApp.watched.document) {
    theApp.watched.document = true;
    document.addEventListener("playing", function (event) {
      var element = event.target;
      if (element && element.__lumivoWatched) return;  // its own listener reports it
      theApp.reportPlaying(element);
    }, true);
    if (window.HTMLMediaElement && HTMLMediaElement.prototype.play && !HTMLMediaElement.prototype.__lumivoPlay) {
      var play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.__lumivoPlay = play;
      HTMLMediaElement.prototype.play = function () {
        var element = this;
        theApp.offerElement(element);
        if (!element.isConnected && !element.__lumivoWatched) {
          element.__lumivoWatched = true;
          element.addEventListener("playing", function () { theApp.reportPlaying(element); });
        }
        return play.apply(this, arguments);
      };
    }
  }
  if (theApp.watched[tagName]) return;
  theApp.watched[tagName] = true;
  // Elements that started before the script ran.
  var elements = document.getElementsByTagName(tagName);
  for (var i = 0; i < elements.length; i++) {
    var element = elements[i];
    if (!element.paused && !element.ended && element.readyState > 2) theApp.reportPlaying(element);
  }
};

// HLS a frame offers in its elements never starts playing here (WebKit's
// <video> fails on a playlist and skips a <source> of that type), so a
// video, audio or source element whose address names a playlist, or whose
// type says it is one, is reported as soon as it is there, with that type,
// and as a video (a stream cast as one). Added elements and changed
// addresses are watched too.
theApp.offered = theApp.offered || {};

theApp.offerElement = function (element) {
  if (!element || (element.tagName !== "VIDEO" && element.tagName !== "AUDIO" && element.tagName !== "SOURCE")) return;
  var url = element.src || "";  // absolute, as the element resolved it
  var type = element.getAttribute("type") || "";
  if (!url || url.indexOf("blob:") === 0) return;
  if (!/\.m3u8$/i.test(url.split(/[?#]/)[0]) && !/mpegurl/i.test(type)) return;
  if (theApp.offered[url]) return;
  theApp.offered[url] = true;
  var params = { url: url, is_video: true };
  if (type) params.type = type;
  theApp.post("OnMediaPlaying", params);
};

theApp.offerElements = function (root) {
  if (!root || root.nodeType !== 1) return;
  theApp.offerElement(root);
  var found = root.querySelectorAll("video, audio, source");
  for (var i = 0; i < found.length; i++) theApp.offerElement(found[i]);
};

theApp.watchOffers = function () {
  if (theApp.watchingOffers || !document.documentElement) return;
  theApp.watchingOffers = true;
  theApp.offerElements(document.documentElement);
  if (!window.MutationObserver) return;
  new MutationObserver(function (records) {
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      if (record.type === "attributes") {
        theApp.offerElement(record.target);
        continue;
      }
      for (var j = 0; j < record.addedNodes.length; j++) theApp.offerElements(record.addedNodes[j]);
    }
  }).observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ["src", "type"] });
};

function setupVideoPlayingListener() {
  theApp.watchMedia("video");
  theApp.watchOffers();
}

function setupAudioPlayingListener() {
  theApp.watchMedia("audio");
}

// Tidies the pages of the cloud-drive site after each load.
function modify_baidu_page() {
  return true;
}
