// A small WebDriver client: just the commands the end-to-end tests use.

export class WebDriverError extends Error {}

interface Reply {
  value: unknown;
}

function failureOf(value: unknown): { error: string; message: string } | null {
  if (typeof value !== 'object' || value === null || !('error' in value)) return null;
  const { error, message } = value as { error: unknown; message?: unknown };
  return { error: String(error), message: typeof message === 'string' ? message : '' };
}

/**
 * The longest any one command may take. Scripts are limited to a minute in the page, so a command
 * still unanswered after this has a browser that will answer nothing more.
 */
const commandLimitMs = 150_000;

export class WebDriver {
  /** Set once a command went unanswered: WebDriver queues every later one behind it. */
  private stuck: string | null = null;
  /** Told of the first unanswered command, to record what the browser was doing. */
  onUnanswered: ((command: string) => void) | null = null;

  constructor(private readonly base: string) {}

  async command<T>(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown): Promise<T> {
    if (this.stuck !== null) {
      throw new WebDriverError(`${method} ${path}: not sent, ${this.stuck} was never answered`);
    }
    let response: Response;
    try {
      response = await fetch(this.base + path, {
        method,
        headers: { 'Content-Type': 'application/json' },
        ...(body === undefined ? {} : { body: JSON.stringify(body) }),
        signal: AbortSignal.timeout(commandLimitMs),
      });
    } catch (error) {
      if (error instanceof DOMException && error.name === 'TimeoutError') {
        this.stuck = `${method} ${path}`;
        this.onUnanswered?.(this.stuck);
        throw new WebDriverError(`${method} ${path}: no answer in ${commandLimitMs} ms`);
      }
      throw error;
    }
    const reply = (await response.json()) as Reply;
    const failure = failureOf(reply.value);
    if (!response.ok || failure) {
      throw new WebDriverError(
        `${method} ${path}: ${failure?.error ?? String(response.status)} ${failure?.message ?? ''}`,
      );
    }
    return reply.value as T;
  }

  async newSession(binary: string): Promise<Session> {
    const created = await this.command<{ sessionId: string }>('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
    });
    return new Session(this, created.sessionId);
  }
}

export interface Locator {
  using: 'css selector' | 'xpath';
  value: string;
}

export const css = (value: string): Locator => ({ using: 'css selector', value });

/** WebDriver's codes for the keys that have no character. */
export const keys = {
  Enter: '\uE007',
  Escape: '\uE00C',
  ArrowUp: '\uE013',
  ArrowDown: '\uE015',
  ArrowLeft: '\uE012',
  ArrowRight: '\uE014',
  Control: '\uE009',
} as const;

/** A button whose visible text is exactly `text`. */
export const button = (text: string): Locator => ({
  using: 'xpath',
  value: `//button[normalize-space(.)=${xpathString(text)}]`,
});

/** Any element whose own visible text is exactly `text`. */
export const withText = (text: string): Locator => ({
  using: 'xpath',
  value: `//*[normalize-space(text())=${xpathString(text)}]`,
});

function xpathString(text: string): string {
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text
    .split("'")
    .map((part) => `'${part}'`)
    .join(`, "'", `)})`;
}

/** WebDriver's codes for the keys that type no character. */
export const Keys = {
  tab: '\uE004',
  enter: '\uE007',
  shift: '\uE008',
  control: '\uE009',
  escape: '\uE00C',
  pageUp: '\uE00E',
  pageDown: '\uE00F',
  home: '\uE011',
  arrowLeft: '\uE012',
  arrowUp: '\uE013',
  arrowRight: '\uE014',
  arrowDown: '\uE015',
} as const;

/** One element found in the page, acted on as a user would (real pointer and key events). */
export class ElementHandle {
  constructor(
    private readonly driver: WebDriver,
    private readonly session: string,
    readonly id: string,
  ) {}

  private command<T>(method: 'GET' | 'POST', path: string, body?: unknown): Promise<T> {
    return this.driver.command<T>(
      method,
      `/session/${this.session}/element/${this.id}${path}`,
      body,
    );
  }

  click(): Promise<null> {
    return this.command('POST', '/click', {});
  }

  type(text: string): Promise<null> {
    return this.command('POST', '/value', { text });
  }

  clear(): Promise<null> {
    return this.command('POST', '/clear', {});
  }

  text(): Promise<string> {
    return this.command('GET', '/text');
  }

  enabled(): Promise<boolean> {
    return this.command('GET', '/enabled');
  }
}

export class Session {
  constructor(
    private readonly driver: WebDriver,
    readonly id: string,
  ) {}

  private command<T>(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown): Promise<T> {
    return this.driver.command<T>(method, `/session/${this.id}${path}`, body);
  }

  /** How long one `run` may take before WebDriver gives up on it (30 s unless set). */
  setScriptTimeout(milliseconds: number): Promise<null> {
    return this.command('POST', '/timeouts', { script: milliseconds });
  }

  /** Restores the window from maximized and gives it this outer size. */
  setWindowSize(width: number, height: number): Promise<unknown> {
    return this.command('POST', '/window/rect', { width, height });
  }

  maximize(): Promise<unknown> {
    return this.command('POST', '/window/maximize', {});
  }

  title(): Promise<string> {
    return this.command('GET', '/title');
  }

  url(): Promise<string> {
    return this.command('GET', '/url');
  }

  navigate(url: string): Promise<null> {
    return this.command('POST', '/url', { url });
  }

  /** Runs an async function body in the page; its `return` value comes back. */
  run<T>(body: string, ...args: unknown[]): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`;
    return this.command<{ value?: T; error?: string }>('POST', '/execute/async', {
      script,
      args,
    }).then((outcome) => {
      if (outcome.error !== undefined) throw new Error(outcome.error);
      return outcome.value as T;
    });
  }

  /**
   * Runs `body` until `accept` takes its value, and returns that value. When `limitMs` runs out
   * first it fails, saying what it saw last: a test never goes on with a value it did not accept.
   */
  async waitFor<T>(
    body: string,
    accept: (value: T) => boolean,
    limitMs = 10000,
    ...args: unknown[]
  ): Promise<T> {
    const deadline = Date.now() + limitMs;
    for (;;) {
      let last: string;
      try {
        const value = await this.run<T>(body, ...args);
        if (accept(value)) return value;
        last = `the value ${JSON.stringify(value)}`;
      } catch (error) {
        // A page that is reloading answers nothing until the new one is there.
        last = `the error "${error instanceof Error ? error.message : String(error)}"`;
      }
      if (Date.now() > deadline) {
        throw new WebDriverError(
          `Waited ${limitMs} ms for a condition in vain; last seen: ${last}`,
        );
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  /** The first element matching a CSS selector or an XPath, waiting up to `limitMs` for it. */
  async find(selector: Locator, limitMs = 10000): Promise<ElementHandle> {
    const deadline = Date.now() + limitMs;
    for (;;) {
      try {
        const found = await this.command<Record<string, string>>('POST', '/element', selector);
        const id = Object.values(found)[0];
        if (id !== undefined) return new ElementHandle(this.driver, this.id, id);
      } catch (error) {
        if (Date.now() > deadline) throw error;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  /**
   * Presses keys as the keyboard would, on whatever has the focus: each entry of `chords` is
   * pressed in turn; the keys of one chord go down in order and come up in reverse (so
   * `[Keys.control, ' ']` is Ctrl+Space). A plain text entry types its characters one by one.
   */
  async press(...chords: (string | string[])[]): Promise<void> {
    const actions: { type: 'keyDown' | 'keyUp'; value: string }[] = [];
    for (const chord of chords) {
      // WebDriver keys are code points, which is what Array.from yields.
      const keys = typeof chord === 'string' ? Array.from(chord, (key) => [key]) : [chord];
      for (const group of keys) {
        for (const key of group) actions.push({ type: 'keyDown', value: key });
        for (const key of [...group].reverse()) actions.push({ type: 'keyUp', value: key });
      }
    }
    await this.command('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions }],
    });
  }

  /**
   * Presses and releases each key in turn into the focused element, as a keyboard would. Keys are
   * characters or WebDriver key codes (`keys.ArrowDown`); `modifier` is held around all of them.
   */
  async pressKeys(keyList: string[], modifier?: string): Promise<void> {
    const strokes = keyList.flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    const actions =
      modifier === undefined
        ? strokes
        : [{ type: 'keyDown', value: modifier }, ...strokes, { type: 'keyUp', value: modifier }];
    await this.command('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions }],
    });
  }

  /**
   * PNG bytes of what the window shows. Without compositing (no graphics hardware, as on the
   * test machines) WebKit takes the picture at the page's next paint, and a page that is not
   * changing never paints: a dot no one can see is changed every frame while the picture is taken.
   */
  async screenshot(): Promise<Buffer> {
    // A page being replaced takes no script; its picture is taken all the same.
    await this.run(
      `
      const dot = document.createElement('div');
      dot.id = 'velomir-screenshot-dot';
      dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;' +
        'z-index:2147483647;opacity:0.01;background:#000';
      document.documentElement.append(dot);
      let shown = false;
      const paint = () => {
        if (!dot.isConnected) return;
        shown = !shown;
        dot.style.opacity = shown ? '0.02' : '0.01';
        requestAnimationFrame(paint);
      };
      requestAnimationFrame(paint);`,
    ).catch(() => null);
    try {
      return Buffer.from(await this.command<string>('GET', '/screenshot'), 'base64');
    } finally {
      await this.run(`document.getElementById('velomir-screenshot-dot')?.remove();`).catch(
        () => null,
      );
    }
  }

  close(): Promise<null> {
    return this.command('DELETE', '');
  }
}
