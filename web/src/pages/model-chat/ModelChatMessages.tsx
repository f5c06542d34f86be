import type { Ref } from 'react';
import { Link } from 'react-router-dom';
import type {
  ModelChatMessage,
  ModelChatSession,
  ModelOption,
} from '../../lib/store/modelChat/modelChatData';
import { QuestionView, ReplyView } from './ModelChatViews';

/** The conversation's questions and replies, the reply on its way, or why there is nothing to ask yet. */
export function ModelChatMessages({
  active,
  options,
  pending,
  actions,
  canRegenerate,
  onRegenerate,
  endRef,
}: {
  active: ModelChatSession;
  options: ModelOption[];
  pending: ModelChatMessage | null;
  actions: { copy(m: ModelChatMessage): void; remove(m: ModelChatMessage): void };
  canRegenerate(m: ModelChatMessage): boolean;
  onRegenerate(reply: ModelChatMessage): void;
  endRef: Ref<HTMLDivElement>;
}) {
  const shownPending = pending;
  return (
    <div className="flex-1 space-y-3 overflow-y-auto p-4" data-message-list>
      {options.length === 0 ? (
        <div className="mx-auto max-w-md rounded-xl border bg-white p-4">
          <h2 className="font-semibold">Provider Missing</h2>
          <p className="font-medium">当前还没有可用的模型提供商</p>
          <p className="text-sm text-gray-700">
            先在模型提供商页面启用至少一个 OpenAI Compatible、Claude 或 Gemini provider，
            然后就可以在同一段对话里自由切换模型。
          </p>
          <Link to="/settings/model-providers" className="text-blue-700 underline">
            打开模型提供商
          </Link>
        </div>
      ) : active.messages.length === 0 && !shownPending ? (
        <p className="pt-20 text-center text-xl text-gray-700">今天有什么计划？</p>
      ) : (
        <>
          {active.messages.map((m) =>
            m.role === 'user' ? (
              <QuestionView key={m.id} m={m} options={options} actions={actions} />
            ) : (
              <ReplyView
                key={m.id}
                m={m}
                options={options}
                streaming={false}
                actions={{
                  ...actions,
                  regenerate: canRegenerate(m) ? onRegenerate : undefined,
                }}
              />
            ),
          )}
          {shownPending && <ReplyView m={shownPending} options={options} streaming />}
        </>
      )}
      <div ref={endRef} />
    </div>
  );
}
