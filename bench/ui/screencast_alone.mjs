// What headless Chromium's screencast alone delivers for a page: frames per second reaching a
// client that does nothing but acknowledge each frame on arrival (no decoding, no painting).
// No screencast client can show more; the page-window benchmark prints it beside our window.
// Usage: node screencast_alone.mjs <page url> <width> <height> <seconds>
import process from 'node:process';

import {open_headless_page} from './headless_page.mjs';

const [url, width, height, seconds] =
    [process.argv[2], Number(process.argv[3]), Number(process.argv[4]), Number(process.argv[5])];
const {browser, page} = await open_headless_page(url, width, height);
const session = await page.createCDPSession();
let frames = 0;
session.on('Page.screencastFrame', (event) => {
  ++frames;
  session.send('Page.screencastFrameAck', {sessionId: event.sessionId}).catch(() => {});
});
await session.send('Page.startScreencast', {format: 'png', everyNthFrame: 1});
// The first frames show the page as it loaded; counting starts after them.
await new Promise((resolve) => setTimeout(resolve, 1000));
const first = frames;
const started = performance.now();
await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
const elapsed = (performance.now() - started) / 1000;
console.log(JSON.stringify({frames_per_second: (frames - first) / elapsed}));
await session.send('Page.stopScreencast');
await browser.close();
