/** Frame of the git drawer, drawn over the whole window while it is open. */
export function GitDrawer() {
  return <div className="git-drawer fixed inset-0 z-40 bg-[var(--color-bg)]" data-frame="git-drawer" />;
}
