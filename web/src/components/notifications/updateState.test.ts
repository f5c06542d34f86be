import { describe, expect, it } from 'vitest';
import { formatBytes, progressPercent, sizeLine } from './updateState';

describe('update card figures', () => {
  it.each([
    [512, '512 B'],
    [1536, '1.5 KB'],
    [10_485_760, '10 MB'],
    [12_582_912, '12 MB'],
    [0, '0 B'],
    [-3, '0 B'],
    [Number.NaN, '0 B'],
    [5 * 1024 ** 4, '5120 GB'],
  ])('%d bytes print as %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it.each([
    [{ downloadedBytes: 3_145_728 }, 18, '3.0 MB 已下载'],
    [{ totalBytes: 0, downloadedBytes: 10 }, 18, '10 B 已下载'],
    [{ totalBytes: 2048, downloadedBytes: 1024 }, 50, '1.0 KB / 2.0 KB'],
    [{ totalBytes: 100, downloadedBytes: 400 }, 100, '400 B / 100 B'],
  ])('progress %o fills %d per cent and reads %s', (progress, percent, line) => {
    expect(progressPercent(progress)).toBe(percent);
    expect(sizeLine(progress)).toBe(line);
  });
});
