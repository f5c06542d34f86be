import { memo } from 'react';
import type { ChatMessageBlock } from '../../lib/bridge/types';
import { ContentRenderer, Caret } from './ContentRenderer';
import { activityLabel, groupBlocks } from './blockFormat';
import { Card, Folding, Pill, str } from './CardParts';
import { CommandCard, FileChangeCard } from './CommandCards';
import { ApprovalCard, AutoRouteCard } from './DecisionCards';
import { GoalStrip } from './GoalStrip';
import { ImageFigure } from './ImageFigure';
import { PlanTimeline } from './PlanTimeline';

const STATUS_TINTS: Record<string, string> = {
  error: 'border-red-300 bg-red-50',
  warning: 'border-amber-300 bg-amber-50',
};

function BlockView({
  block,
  streaming,
  root,
  onDecision,
  onRoute,
}: {
  block: ChatMessageBlock;
  streaming: boolean;
  root?: string | null;
  onDecision?: (requestId: string, decision: string) => void;
  onRoute?: (action: string) => void;
}) {
  switch (block.kind) {
    case 'text':
      return <ContentRenderer content={str(block, 'text')} contentFormat={str(block, 'format') || null} />;
    case 'reasoning':
      return (
        <Card tint="border-violet-200 bg-violet-50" heading="Reasoning Summary">
          <Folding
            text={str(block, 'text')}
            lines={2}
            chars={220}
            show="Show reasoning"
            hide="Hide reasoning"
            className="font-mono text-xs whitespace-pre-wrap"
          />
        </Card>
      );
    case 'command':
      return <CommandCard block={block} root={root} />;
    case 'fileChange':
      return <FileChangeCard block={block} />;
    case 'tool': {
      const body = [str(block, 'source'), str(block, 'summary')].filter((s) => s !== '').join('\n\n');
      return (
        <Card
          heading={
            <>
              Tool <Pill keepCase>{str(block, 'tool')}</Pill>
              {str(block, 'status') && <Pill>{str(block, 'status')}</Pill>}
            </>
          }
        >
          {body && (
            <Folding
              text={body}
              lines={2}
              chars={260}
              show="Show details"
              hide="Hide details"
              className="text-xs whitespace-pre-wrap"
            />
          )}
        </Card>
      );
    }
    case 'subagent':
      return (
        <Card
          heading={
            <>
              Subagent <Pill>{str(block, 'label')}</Pill>
              {str(block, 'status') && <Pill>{str(block, 'status')}</Pill>}
            </>
          }
        >
          <div className="text-sm">{str(block, 'description')}</div>
        </Card>
      );
    case 'approvalRequest':
      return <ApprovalCard block={block} onDecision={onDecision} />;
    case 'autoRoute':
      return <AutoRouteCard block={block} onRoute={onRoute} />;
    case 'status':
      return (
        <Card
          tint={STATUS_TINTS[str(block, 'level')] ?? 'border-gray-200 bg-gray-50'}
          heading={str(block, 'level')}
        >
          <pre className="font-mono text-xs whitespace-pre-wrap">{str(block, 'text')}</pre>
        </Card>
      );
    case 'codexGoal':
      return <GoalStrip block={block} streaming={streaming} />;
    case 'image':
      return <ImageFigure block={block} />;
    default:
      return null;
  }
}

export interface BlockListProps {
  blocks: ChatMessageBlock[];
  streaming: boolean;
  root?: string | null;
  onDecision?: (requestId: string, decision: string) => void;
  onRoute?: (action: string) => void;
  hideTimelinesWhileStreaming?: boolean;
}

/** One card per block; each run of planning blocks is one timeline. */
export const BlockList = memo(function BlockList({
  blocks,
  streaming,
  root,
  onDecision,
  onRoute,
  hideTimelinesWhileStreaming,
}: BlockListProps) {
  const items = groupBlocks(blocks).filter(
    (item) => !(item.kind === 'timeline' && hideTimelinesWhileStreaming && streaming),
  );
  return (
    <div className="flex flex-col gap-2" data-block-list="">
      {items.map((item) =>
        item.kind === 'timeline' ? (
          <PlanTimeline key={item.index} blocks={item.blocks} streaming={streaming} />
        ) : (
          <div key={item.index} data-block-kind={item.block.kind}>
            <BlockView
              block={item.block}
              streaming={streaming}
              root={root}
              onDecision={onDecision}
              onRoute={onRoute}
            />
          </div>
        ),
      )}
      {streaming && (
        <div
          className="border-t border-dashed border-gray-300 pt-1 text-xs text-gray-500"
          data-activity-line=""
        >
          {activityLabel(blocks)}...
          <Caret />
        </div>
      )}
    </div>
  );
});
