// Test support: jsdom lays nothing out, but the grid needs a viewport. This gives every guide
// scroll container a fixed client size, a scroll size taken from its content's inline size, and
// elements a scrollTo that moves them at once and reports the scroll event with the next frame,
// as a browser does. Nothing else in the page is changed.
import { vi } from 'vitest';

export interface Viewport {
  width: number;
  height: number;
}

export const testViewport: Viewport = { width: 1200, height: 600 };

function isGuideScroll(element: Element): boolean {
  return element.classList.contains('guide-scroll');
}

function contentSize(element: Element, axis: 'width' | 'height'): number {
  const content = element.firstElementChild;
  return content instanceof HTMLElement ? Number.parseFloat(content.style[axis]) || 0 : 0;
}

function clamp(value: number, max: number): number {
  return Math.min(Math.max(value, 0), Math.max(max, 0));
}

/** Returns the undo; the size spies are also restored with the other mocks after each test. */
export function installGridLayout(viewport: Viewport = testViewport): () => void {
  const size = (name: 'clientWidth' | 'clientHeight' | 'scrollWidth' | 'scrollHeight') =>
    vi.spyOn(Element.prototype, name, 'get');
  size('clientWidth').mockImplementation(function (this: Element) {
    return isGuideScroll(this) ? viewport.width : 0;
  });
  size('clientHeight').mockImplementation(function (this: Element) {
    return isGuideScroll(this) ? viewport.height : 0;
  });
  size('scrollWidth').mockImplementation(function (this: Element) {
    return isGuideScroll(this) ? contentSize(this, 'width') : 0;
  });
  size('scrollHeight').mockImplementation(function (this: Element) {
    return isGuideScroll(this) ? contentSize(this, 'height') : 0;
  });
  Object.defineProperty(Element.prototype, 'scrollTo', {
    configurable: true,
    writable: true,
    value: function scrollTo(this: Element, options: ScrollToOptions) {
      if (options.left !== undefined) {
        this.scrollLeft = clamp(options.left, this.scrollWidth - this.clientWidth);
      }
      if (options.top !== undefined) {
        this.scrollTop = clamp(options.top, this.scrollHeight - this.clientHeight);
      }
      requestAnimationFrame(() => {
        this.dispatchEvent(new Event('scroll'));
      });
    },
  });
  return () => {
    Reflect.deleteProperty(Element.prototype, 'scrollTo');
  };
}

/** Scrolls as the user would: the position changes and the scroll event arrives at once. */
export function scrollBy(element: Element, delta: { left?: number; top?: number }): void {
  element.scrollLeft = clamp(
    element.scrollLeft + (delta.left ?? 0),
    element.scrollWidth - element.clientWidth,
  );
  element.scrollTop = clamp(
    element.scrollTop + (delta.top ?? 0),
    element.scrollHeight - element.clientHeight,
  );
  element.dispatchEvent(new Event('scroll'));
}
