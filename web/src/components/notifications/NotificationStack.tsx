import type { UndoOffer } from '../../lib/store/notices/state';
import { pageStore, usePageStore } from '../../lib/store/store';
import { useAppUpdate } from './AppUpdateProvider';
import { STAGE_TEXT, progressPercent, sizeLine } from './updateState';

const TONES: Record<string, string> = {
  success: 'border-green-300 bg-green-50',
  error: 'border-red-300 bg-red-50',
  warning: 'border-amber-300 bg-amber-50',
};

const button = 'rounded border px-2 py-1 text-sm';

function UpdateCard() {
  const { state, startUpdate, dismissUpdate } = useAppUpdate();
  if (state.stage === 'idle') return null;
  return (
    <div
      role="status"
      className="pointer-events-auto w-80 space-y-2 rounded-xl border bg-white p-3 shadow-lg"
    >
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <p className="text-xs text-gray-600">Application Update</p>
          <p className="font-semibold">Quarrow</p>
        </div>
        {state.version && <span className="rounded-full bg-gray-100 px-2 text-xs">v{state.version}</span>}
      </div>
      <p className="text-sm">{STAGE_TEXT[state.stage]}</p>
      {state.stage === 'error' && state.error && <p className="text-xs text-red-800">{state.error}</p>}
      {state.stage === 'downloading' && (
        <>
          <div
            className="h-2 overflow-hidden rounded bg-gray-200"
            role="progressbar"
            aria-label="下载进度"
            aria-valuenow={Math.round(progressPercent(state.progress))}
          >
            <div className="h-full bg-blue-600" style={{ width: `${progressPercent(state.progress)}%` }} />
          </div>
          <p className="text-xs text-gray-700">{sizeLine(state.progress)}</p>
        </>
      )}
      <div className="flex justify-end gap-2">
        {state.stage === 'available' && (
          <>
            <button type="button" className={button} onClick={dismissUpdate}>
              稍后
            </button>
            <button
              type="button"
              className="rounded bg-blue-700 px-2 py-1 text-sm text-white"
              onClick={() => void startUpdate()}
            >
              立即更新
            </button>
          </>
        )}
        {state.stage === 'latest' && (
          <button type="button" className={button} onClick={dismissUpdate}>
            关闭
          </button>
        )}
        {state.stage === 'error' && (
          <>
            <button type="button" className={button} onClick={dismissUpdate}>
              关闭
            </button>
            <button type="button" className={button} onClick={() => void startUpdate()}>
              重试
            </button>
          </>
        )}
      </div>
    </div>
  );
}

/** A removal the page made: where it went, and its way back while the offer lasts. */
function UndoCard({ offer }: { offer: UndoOffer }) {
  const actions = pageStore.store.getState();
  return (
    <div
      role="group"
      aria-label={offer.title}
      data-undo-offer={offer.id}
      className="pointer-events-auto w-80 space-y-1 rounded-xl border border-gray-300 bg-white p-3 shadow-lg"
    >
      <p className="font-semibold">{offer.title}</p>
      <p className="text-sm break-all whitespace-pre-line">{offer.message}</p>
      {offer.failure && (
        <p role="alert" className="text-xs text-red-800">
          {offer.failure}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className={button} onClick={() => actions.endUndoOffer(offer.id)}>
          知道了
        </button>
        <button
          type="button"
          className="rounded bg-blue-700 px-2 py-1 text-sm text-white disabled:opacity-60"
          disabled={offer.undoing}
          onClick={() => void actions.takeUndo(offer.id)}
        >
          {offer.undoing ? '正在撤销…' : '撤销'}
        </button>
      </div>
    </div>
  );
}

/** The top-right column: the update card, then the store's floating notices and undo offers. */
export function NotificationStack() {
  const { state } = useAppUpdate();
  const notices = usePageStore((s) => s.floatingNotifications);
  const offers = usePageStore((s) => s.undoOffers);
  if (state.stage === 'idle' && notices.length === 0 && offers.length === 0) return null;
  return (
    <div
      role="region"
      aria-label="Application notifications"
      aria-live="polite"
      className="app-notification-stack pointer-events-none fixed top-5 right-5 z-50 flex flex-col items-end gap-3"
    >
      <UpdateCard />
      {notices.map((n) => (
        <div
          key={n.id}
          role="group"
          aria-label={n.title}
          className={`pointer-events-auto w-80 rounded-xl border p-3 shadow-lg ${TONES[n.tone] ?? 'border-gray-300 bg-white'}`}
        >
          <p className="text-xs text-gray-700">{n.eyebrow}</p>
          <p className="font-semibold">{n.title}</p>
          <p className="text-sm">{n.message}</p>
        </div>
      ))}
      {offers.map((o) => (
        <UndoCard key={o.id} offer={o} />
      ))}
    </div>
  );
}
