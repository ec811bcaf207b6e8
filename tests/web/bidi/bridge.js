// Drives Firefox over WebDriver BiDi (puppeteer-core) for the browser tests'
// Python layer (tests/web/webharness.py, class BidiBrowser).
//   node tests/web/bidi/bridge.js MODULES_DIR
// MODULES_DIR is the node_modules folder that `npm ci` filled from this
// folder's package-lock.json (tests/web/run.sh puts it in a build directory).
// Reads one JSON request a line on stdin, {"id", "cmd", ...}, and answers
// each with one JSON line on stdout, {"id", "value"} or {"id", "error"}, in
// order. Firefox comes from $FIREFOX (default /usr/bin/firefox-esr); no
// browser is ever downloaded. Nothing but the answers goes to stdout.
'use strict';

const path = require('path');
const readline = require('readline');
const {createRequire} = require('module');

const modules = process.argv[2];
if (!modules) {
    process.stderr.write('usage: node bridge.js MODULES_DIR\n');
    process.exit(2);
}
const puppeteer = createRequire(path.join(path.resolve(modules), 'noop.js'))('puppeteer-core');

let browser = null;
let page = null;       // the page under test
let coverPage = null;  // a tab brought in front of it to hide it

function context() {
    return page.mainFrame().browsingContext;
}

// Runs a function body, as WebDriver's Execute Script does: `arguments` are
// the arguments given, a promise returned is awaited.
async function runScript(code, args) {
    return page.evaluate((body, list) => {
        return (new Function(body)).apply(null, list);
    }, code, args || []);
}

const commands = {
    async launch({width, height, headless}) {
        browser = await puppeteer.launch({
            browser: 'firefox',
            executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
            headless: headless !== false,
            defaultViewport: null,
            args: ['--width=' + width, '--height=' + height],
            extraPrefsFirefox: {
                // A page in a background tab keeps its timers at full rate,
                // as Chromium's --disable-background-timer-throttling does;
                // the visibility state still changes.
                'dom.timeout.enable_budget_timer_throttling': false,
                'browser.shell.checkDefaultBrowser': false,
            },
        });
        page = (await browser.pages())[0] || await browser.newPage();
        return {browserVersion: await browser.version()};
    },

    async open({url, width, height, dpr}) {
        if (coverPage) await commands.show();
        // A page in full screen has the screen's size, and a new viewport
        // would wait for a size that never comes: full screen is left first.
        await page.evaluate(() => document.fullscreenElement ? document.exitFullscreen() : null)
            .catch(() => null);
        await page.setViewport({width, height, deviceScaleFactor: dpr || 1});
        await page.goto(url, {waitUntil: 'load'});
        return null;
    },

    async script({code, args}) {
        return runScript(code, args);
    },

    // W3C action sources, the same JSON as WebDriver's Perform Actions.
    async actions({actions}) {
        await context().performActions(actions);
        return null;
    },

    async releaseActions() {
        await context().releaseActions();
        return null;
    },

    async screenshot({selector}) {
        if (selector) {
            const element = await page.$(selector);
            if (!element) throw new Error('no element ' + selector);
            return element.screenshot({encoding: 'base64'});
        }
        return page.screenshot({encoding: 'base64'});
    },

    // Another tab in front of the page under test, which is then hidden.
    async hide() {
        if (!coverPage) coverPage = await browser.newPage();
        await coverPage.bringToFront();
        return null;
    },

    async show() {
        if (coverPage) {
            const cover = coverPage;
            coverPage = null;
            await cover.close();
        }
        await page.bringToFront();
        return null;
    },

    async quit() {
        if (browser) await browser.close();
        browser = null;
        return null;
    },
};

function answer(message) {
    process.stdout.write(JSON.stringify(message) + '\n');
}

// Requests are taken one after another, so answers keep their order.
let queue = Promise.resolve();
const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
    if (!line.trim()) return;
    queue = queue.then(async () => {
        let request;
        try {
            request = JSON.parse(line);
            const command = commands[request.cmd];
            if (!command) throw new Error('unknown command ' + request.cmd);
            const value = await command(request);
            answer({id: request.id, value: value === undefined ? null : value});
        } catch (error) {
            answer({id: request && request.id, error: String(error && error.stack || error)});
        }
    });
});
lines.on('close', () => {
    queue.then(() => browser && browser.close()).finally(() => process.exit(0));
});
