// How a page that opens during running turns joins their streams: the stream events are held
// while the page starts, each running turn is then shown as the native side has it (its text so
// far up to a number), and only the events numbered above that number are applied to it.

/** The longest a page's start holds the stream events; past it they flow as they come. */
export const JOIN_HOLD_LIMIT_MS = 15000;

interface NumberedEvent {
  terminalTabId: string;
  messageId: string;
  seq?: number | null;
}

const keyOf = (tabId: string, messageId: string) => `${tabId}:${messageId}`;

export class StreamJoin {
  private holding = false;
  // Holds taken and not released yet: the page's start and a tab read may overlap.
  private holds = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly floors = new Map<string, number>();
  private readonly waiting: (() => void)[] = [];

  get held(): boolean {
    return this.holding;
  }

  /** Holds the events until `release`, or until the hold limit passed. */
  hold(): void {
    this.holds += 1;
    if (this.holding) return;
    this.holding = true;
    this.timer = setTimeout(() => this.releaseAll(), JOIN_HOLD_LIMIT_MS);
  }

  /** Ends one hold; the events flow once every hold ended. */
  release(): void {
    if (this.holds > 0) this.holds -= 1;
    if (this.holds === 0) this.releaseAll();
  }

  private releaseAll(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.holds = 0;
    if (!this.holding) return;
    this.holding = false;
    for (const run of this.waiting.splice(0)) run();
  }

  /** Runs `run` once the events flow again (at once when they do). */
  whenReleased(run: () => void): void {
    if (this.holding) this.waiting.push(run);
    else run();
  }

  /** The page shows the reply as of event `seq`: the events up to it are already in its text. */
  joinAt(tabId: string, messageId: string, seq: number): void {
    this.floors.set(keyOf(tabId, messageId), seq);
  }

  /** False for an event the shown reply already holds; the reply's end forgets its number. */
  takes(event: NumberedEvent & { done?: boolean }): boolean {
    const key = keyOf(event.terminalTabId, event.messageId);
    const floor = this.floors.get(key);
    if (floor === undefined) return true;
    if (event.done) {
      this.floors.delete(key);
      return true;
    }
    return typeof event.seq !== 'number' || event.seq > floor;
  }
}
