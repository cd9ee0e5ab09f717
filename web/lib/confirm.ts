// The confirmation box: the host's dialog plug-in replaces `window.confirm`
// with one that answers through a promise; a plain browser answers at once.

/** Resolves true only for OK. */
export function confirmAsync(text: string): Promise<boolean> {
  const answer: unknown = window.confirm(text);
  return Promise.resolve(answer as boolean | Promise<boolean>).then((ok) => ok === true);
}
