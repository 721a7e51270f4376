// A private X display for the tests that need the browser's own keyboard: Chromium draws its
// windows there (headed), and xdotool presses keys through the X server as a keyboard would, so
// the browser's shortcuts (which never see keys sent into a page over the DevTools protocol)
// receive them.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface Display {
  /** The display's name, as DISPLAY takes it (":7"). */
  name: string;
  /** Presses a key combination ("alt+shift+l") in the window whose title contains `title`. */
  press(keys: string, title: string): Promise<void>;
  stop(): Promise<void>;
}

export async function startDisplay(): Promise<Display> {
  // Xvfb writes the number it took to fd 3 once it accepts connections: no race for a number.
  const xvfb: ChildProcess = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const name = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start within 20 s')), 20_000);
    xvfb.once('error', (e) => { clearTimeout(timer); reject(new Error(`Xvfb could not start (install xvfb): ${e.message}`)); });
    xvfb.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb stopped at start (status ${code})`)); });
    (xvfb.stdio[3] as NodeJS.ReadableStream).on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) { clearTimeout(timer); resolve(`:${out.trim()}`); }
    });
  });
  const env = { ...process.env, DISPLAY: name };
  const xdotool = async (...args: string[]) => (await run('xdotool', args, { env })).stdout.trim();
  return {
    name,
    async press(keys, title) {
      // There is no window manager: the window gets the keyboard's focus from xdotool itself.
      const windows = (await xdotool('search', '--onlyvisible', '--name', title)).split('\n').filter(Boolean);
      if (windows.length !== 1) throw new Error(`expected one window titled "${title}", found ${windows.length}`);
      await xdotool('windowfocus', '--sync', windows[0]);
      await xdotool('key', '--clearmodifiers', keys);
    },
    async stop() {
      if (xvfb.exitCode !== null) return;
      const exited = new Promise((r) => xvfb.once('exit', r));
      xvfb.kill();
      await exited;
    },
  };
}
