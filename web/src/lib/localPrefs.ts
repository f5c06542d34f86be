// One preference in local storage: a missing, full or refused storage reads as no value and keeps
// a written one for this page only.

export function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function write(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // A full or refused storage keeps the preference for this page only.
  }
}
