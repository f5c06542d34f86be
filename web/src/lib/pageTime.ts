// Times as the page shows them: in its own language, whatever the browser's locale.

/** A Unix time in seconds as a local date and time, e.g. "2026/12/18 02:02:11". */
export function localDateTime(unixSeconds: number): string {
  return new Date(unixSeconds * 1000).toLocaleString('zh-CN', { hour12: false });
}
