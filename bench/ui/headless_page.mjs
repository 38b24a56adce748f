// The headless Chromium the screencast scripts watch: launched as the client launches it
// (software rendering, no background traffic) with one page of the given size on the url.
// Needs `npm install` in bench/engine (puppeteer-core is taken from there).
import {createRequire} from 'node:module';
import process from 'node:process';

const require = createRequire(new URL('../engine/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

export async function open_headless_page(url, width, height) {
  const args = ['--disable-gpu', '--no-proxy-server', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', pipe: true,
                                          headless: true, args});
  const page = await browser.newPage();
  await page.setViewport({width, height});
  await page.goto(url);
  return {browser, page};
}
