import type { BlockOf } from '../../lib/chat/blocks';
import { Card, Pill, RoundButton, str } from './CardParts';

// The cards that wait for the user: tool approvals and automatic routing.

export function ApprovalCard({
  block,
  onDecision,
}: {
  block: BlockOf<'approvalRequest'>;
  onDecision?: (requestId: string, decision: string) => void;
}) {
  const state = str(block, 'state');
  const pill =
    state === 'approvedAlways' ? (
      <Pill tone="success">Approved for this tab</Pill>
    ) : state === 'approved' ? (
      <Pill tone="success">Approved</Pill>
    ) : state === 'denied' ? (
      <Pill tone="danger">Denied</Pill>
    ) : state === 'expired' ? (
      <Pill tone="warning">已过期</Pill>
    ) : null;
  const pending = !state || state === 'pending';
  const requestId = str(block, 'requestId');
  const button = (label: string, decision: string, danger = false) => (
    <RoundButton label={label} danger={danger} onClick={() => onDecision?.(requestId, decision)} />
  );
  return (
    <Card tint="border-amber-300 bg-amber-50" heading={<>Tool approval {pill}</>}>
      <div className="text-sm font-medium">{str(block, 'title') || str(block, 'toolName')}</div>
      {/* One line per thing asked about: a command and its folder, an MCP tool and its arguments. */}
      {str(block, 'summary') && <div className="whitespace-pre-wrap text-sm">{str(block, 'summary')}</div>}
      {str(block, 'description') && <div className="text-xs text-gray-600">{str(block, 'description')}</div>}
      {pending && onDecision && (
        <div className="mt-2 flex gap-2">
          {button('Yes', 'allowOnce')}
          {button(str(block, 'persistentLabel') || 'Yes, for this tab', 'allowAlways')}
          {button('No', 'deny', true)}
        </div>
      )}
    </Card>
  );
}

const ROUTE_STATES: Record<string, string> = {
  accepted: 'Queued',
  switched: 'Switched',
  cancelled: 'Cancelled',
};

export function AutoRouteCard({
  block,
  onRoute,
}: {
  block: BlockOf<'autoRoute'>;
  onRoute?: (action: string) => void;
}) {
  const state = str(block, 'state');
  const pending = !state || state === 'pending';
  return (
    <Card
      tint="border-sky-300 bg-sky-50"
      heading={
        <>
          Auto routing <Pill tone={pending ? 'warning' : 'success'}>{ROUTE_STATES[state] ?? 'Pending'}</Pill>
        </>
      }
    >
      <div className="text-sm font-medium">{str(block, 'title')}</div>
      <div className="text-sm">{str(block, 'reason')}</div>
      {str(block, 'modeHint') && <div className="text-xs text-gray-600">{str(block, 'modeHint')}</div>}
      {pending && onRoute && (
        <div className="mt-2 flex gap-2">
          {(
            [
              ['Run now', 'run'],
              ['Switch CLI', 'switch'],
              ['Cancel', 'cancel'],
            ] as const
          ).map(([label, action]) => (
            <RoundButton
              key={action}
              label={label}
              danger={action === 'cancel'}
              onClick={() => onRoute(action)}
            />
          ))}
        </div>
      )}
    </Card>
  );
}
