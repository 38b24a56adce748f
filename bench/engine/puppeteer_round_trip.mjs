// The peer of the script bridge benchmark: the same page and the same in-page loop, with
// puppeteer-core's exposeFunction in place of ExcuteCpp, on the same Chromium.
// Usage: node puppeteer_round_trip.mjs <page url> <calls> <warm-up calls>
// Prints one JSON object: startup_ms, calls_per_second, median_ms.
import process from 'node:process';
import puppeteer from 'puppeteer-core';

const [url, calls, warmup] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
const args = ['--disable-gpu', '--no-proxy-server', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--disable-quic'];
if (process.getuid() === 0) {
  args.push('--no-sandbox');
}

const started = performance.now();
const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', pipe: true,
                                        headless: true, args});
const page = await browser.newPage();
await page.exposeFunction('noop', () => '');
await page.goto(url, {waitUntil: 'load'});
const startup_ms = performance.now() - started;

await page.evaluate(`run(${warmup}, () => window.noop(''))`);
const result = await page.evaluate(`run(${calls}, () => window.noop(''))`);
await browser.close();
console.log(JSON.stringify({startup_ms, ...result}));
