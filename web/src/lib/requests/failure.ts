// Why a request failed, in the words of the side that refused it. Desktop failures arrive as
// strings, the page's own as errors.

/** The failure's message, else the rejection itself as text. */
export function answerError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The failure's message for an error object, else the given text (desktop failures are strings). */
export function errorObjectMessage(error: unknown, fallback: string): string {
  return error instanceof Error ? error.message : fallback;
}

/** The failure's message, else the rejection when it is a string, else "Unknown error". */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : 'Unknown error';
}

/** The failure's own text, else the view's fallback when it has none. */
export function failureOr(error: unknown, fallback: string): string {
  return (error instanceof Error ? error.message : typeof error === 'string' ? error : '') || fallback;
}
