import { describe, expect, it } from 'vitest';
import { providerImageUrl } from './image-urls';

describe('providerImageUrl', () => {
  it.each([
    ['http://cdn.example.com/logo.png', 'http://cdn.example.com/logo.png'],
    ['  HTTPS://CDN.example.com/a b.png ', 'https://cdn.example.com/a%20b.png'],
    ['http://127.0.0.1:8080/__bridge/x', 'http://127.0.0.1:8080/__bridge/x'],
    ['data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['DATA:image/JPEG;base64,/9j/', 'DATA:image/JPEG;base64,/9j/'],
    ['data:image/webp,RIFF', 'data:image/webp,RIFF'],
  ])('loads %j as %j', (text, expected) => {
    expect(providerImageUrl(text)).toBe(expected);
  });

  it.each([
    'velomir://localhost/__bridge/process.restart?args=%7B%7D',
    'velomir://localhost/favicon.png',
    '/__bridge/window.setFullscreen?args=%7B%7D',
    'logo.png',
    '//cdn.example.com/logo.png',
    'javascript:alert(1)',
    'file:///etc/passwd',
    'ftp://example.com/logo.png',
    'blob:velomir://localhost/0f1e',
    'data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg"/>',
    'data:text/html,<script>alert(1)</script>',
    'about:blank',
    '',
  ])('refuses %j', (text) => {
    expect(providerImageUrl(text)).toBeUndefined();
  });
});
