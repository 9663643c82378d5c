// The caller's side of the board's web page: an 80x25 terminal in the PC's
// colours, joined to the door by a WebSocket to the server the page came
// from, which passes the door's bytes through unchanged both ways.
(function () {
  'use strict';

  // The 16 colours of the PC's text mode in ANSI's order (red is 1, blue
  // 4): the door's screens were drawn for them.
  const kPcColours = {
    black: '#000000',
    red: '#aa0000',
    green: '#00aa00',
    yellow: '#aa5500',  // the PC's brown
    blue: '#0000aa',
    magenta: '#aa00aa',
    cyan: '#00aaaa',
    white: '#aaaaaa',
    brightBlack: '#555555',
    brightRed: '#ff5555',
    brightGreen: '#55ff55',
    brightYellow: '#ffff55',
    brightBlue: '#5555ff',
    brightMagenta: '#ff55ff',
    brightCyan: '#55ffff',
    brightWhite: '#ffffff',
    background: '#000000',
    foreground: '#aaaaaa',
    cursor: '#aaaaaa',
    cursorAccent: '#000000',
  };

  // What the sysop may set in settings.json, and what the page says without it.
  const settings = {
    name: 'BBS',
    connecting: 'Connecting to the board ...',
    closed: 'The connection has ended. Reload the page to call again.',
  };

  // A PC's ANSI console knows no faint text: the door's SGR 2 stands for
  // normal intensity, which xterm.js would draw at half strength. It is
  // taken out of each SGR sequence on its way to the terminal; everything
  // else passes as it came. A sequence may be split between two messages,
  // so one that has not ended yet is held for the next.
  function makeFaintFilter() {
    const kEsc = 0x1b;
    let held = [];  // an ESC [ ... not ended yet
    function sgrWithoutFaint(sequence) {
      const params = String.fromCharCode(...sequence.slice(2, -1)).split(';');
      const kept = params.filter((p) => p !== '2');
      if (kept.length === params.length) return sequence;
      // ESC [ m alone would reset everything, which ESC [ 2 m never did.
      if (kept.length === 0) return [];
      return [kEsc, 0x5b, ...Array.from(kept.join(';'), (c) => c.charCodeAt(0)), 0x6d];
    }
    return function (bytes) {
      const out = [];
      for (const b of bytes) {
        if (held.length === 0) {
          if (b === kEsc) held.push(b);
          else out.push(b);
          continue;
        }
        if (b === kEsc) {  // a new sequence ends the one held
          out.push(...held);
          held = [b];
          continue;
        }
        held.push(b);
        if (held.length === 2) {
          if (b !== 0x5b) {  // not a CSI: ESC and its byte as they came
            out.push(...held);
            held = [];
          }
          continue;
        }
        if (b >= 0x40 && b <= 0x7e) {  // the final byte
          const plainSgr = b === 0x6d && held.slice(2, -1).every((c) => (c >= 0x30 && c <= 0x39) || c === 0x3b);
          out.push(...(plainSgr ? sgrWithoutFaint(held) : held));
          held = [];
        } else if (b < 0x20 || b > 0x3f || held.length > 64) {
          out.push(...held);  // not a sequence of this kind after all
          held = [];
        }
      }
      return Uint8Array.from(out);
    };
  }

  const status = document.getElementById('status');
  const say = (text) => { status.textContent = text; };

  const terminal = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    fontFamily: '"DejaVu Sans Mono", monospace',
    fontSize: 16,
    // Bold ANSI colours are the PC's bright ones, in the same strokes.
    fontWeightBold: 'normal',
    drawBoldTextInBrightColors: true,
    theme: kPcColours,
    cursorStyle: 'underline',
    cursorBlink: true,
  });
  // For a sysop's script or a test to read the screen (terminal.buffer).
  window.boardTerminal = terminal;

  function call() {
    const url = new URL('.', window.location.href);
    url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(url.href);
    socket.binaryType = 'arraybuffer';
    const faintless = makeFaintFilter();
    const encoder = new TextEncoder();
    socket.addEventListener('message', (event) => {
      terminal.write(faintless(new Uint8Array(event.data)));
    });
    socket.addEventListener('open', () => say(''));
    socket.addEventListener('close', () => {
      terminal.options.disableStdin = true;
      terminal.options.cursorBlink = false;
      say(settings.closed);
      document.body.dataset.connection = 'closed';
    });
    // What the caller types, and what the terminal answers the door (its
    // cursor position, when the door asks whether it shows UTF-8).
    terminal.onData((data) => {
      if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
    });
    terminal.onBinary((data) => {
      if (socket.readyState === WebSocket.OPEN)
        socket.send(Uint8Array.from(data, (c) => c.charCodeAt(0)));
    });
  }

  function start() {
    terminal.open(document.getElementById('terminal'));
    terminal.focus();
    say(settings.connecting);
    call();
  }

  // The board's name and the page's lines from the sysop's settings; the
  // terminal opens once its font is there, so that it measures the cells
  // of the font it draws with.
  const named = fetch('settings.json', { cache: 'no-cache' })
    .then((response) => (response.ok ? response.json() : {}))
    .then((given) => {
      for (const key of Object.keys(settings))
        if (typeof given[key] === 'string' && given[key] !== '') settings[key] = given[key];
    })
    .catch(() => {})
    .then(() => {
      document.title = settings.name;
      document.getElementById('board').textContent = settings.name;
    });
  const fontThere = document.fonts.load('16px "DejaVu Sans Mono"').catch(() => {});
  Promise.all([named, fontThere]).then(start);
})();
