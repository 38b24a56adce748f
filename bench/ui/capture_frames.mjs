// Saves frames of headless Chromium's screencast as the client receives them (base64 PNG), for
// the frame decoding benchmark to decode. Frames of the first second, the page loading, are left
// out. Usage: node capture_frames.mjs <page url> <width> <height> <frames> <folder>
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';

import {open_headless_page} from './headless_page.mjs';

const [url, width, height, count, folder] = [process.argv[2], Number(process.argv[3]),
                                             Number(process.argv[4]), Number(process.argv[5]),
                                             process.argv[6]];
const {browser, page} = await open_headless_page(url, width, height);
const session = await page.createCDPSession();
const started = performance.now();
let saved = 0;
const done = new Promise((resolve) => {
  session.on('Page.screencastFrame', (event) => {
    session.send('Page.screencastFrameAck', {sessionId: event.sessionId}).catch(() => {});
    if (performance.now() - started < 1000 || saved >= count) {
      return;
    }
    fs.writeFileSync(path.join(folder, `frame${saved}.b64`), event.data);
    if (++saved === count) {
      resolve();
    }
  });
});
await session.send('Page.startScreencast', {format: 'png', everyNthFrame: 1});
await done;
await session.send('Page.stopScreencast');
await browser.close();
