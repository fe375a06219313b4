// Tells the page which window and web view it runs in. The labels are JSON string
// literals written in by the host.
(function (windowLabel, webviewLabel) {
  'use strict';
  Object.defineProperty(window.__ORVAN_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: windowLabel },
      currentWebview: { label: webviewLabel },
    },
  });
})(__SELVARINE_WINDOW_LABEL__, __SELVARINE_WEBVIEW_LABEL__);
