import { memo, type MouseEvent } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { classifyCliText, normalizeCliText } from '../../lib/chat/cliText';
import { openLinkOutside } from '../../lib/services/outsideApps';

/**
 * Every link click stays in the page: http and https go to the system browser (the page's own new
 * window when that fails); any other address does nothing.
 */
export function onLinkClick(event: MouseEvent<HTMLAnchorElement>, href: string | undefined): void {
  event.preventDefault();
  if (!href || !/^https?:\/\//i.test(href)) return;
  openLinkOutside(href);
}

/** Headings by level, which the page's reset style would draw as body text. */
export const markdownHeadings: Components = {
  h1: ({ children }) => <h1 className="mt-3 mb-2 text-xl font-semibold">{children}</h1>,
  h2: ({ children }) => <h2 className="mt-3 mb-2 text-lg font-semibold">{children}</h2>,
  h3: ({ children }) => <h3 className="mt-2.5 mb-1.5 text-base font-semibold">{children}</h3>,
  h4: ({ children }) => <h4 className="mt-2 mb-1 text-sm font-semibold">{children}</h4>,
  h5: ({ children }) => <h5 className="mt-2 mb-1 text-sm font-semibold">{children}</h5>,
  h6: ({ children }) => <h6 className="mt-2 mb-1 text-sm font-semibold text-gray-600">{children}</h6>,
};

const markdownComponents: Components = {
  ...markdownHeadings,
  a: ({ href, children }) => (
    <a
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      className="text-sky-700 underline"
      onClick={(e) => onLinkClick(e, href)}
    >
      {children}
    </a>
  ),
  p: ({ children }) => <p className="my-1.5 leading-relaxed">{children}</p>,
  ul: ({ children }) => <ul className="my-1.5 list-disc pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="my-1.5 list-decimal pl-5">{children}</ol>,
  blockquote: ({ children }) => (
    <blockquote className="my-2 border-l-4 border-gray-300 pl-3 text-gray-600">{children}</blockquote>
  ),
  hr: () => <hr className="my-3 border-gray-200" />,
  table: ({ children }) => (
    <div className="my-2 overflow-x-auto">
      <table className="min-w-full border-collapse text-sm">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="border border-gray-300 bg-gray-50 px-2 py-1 text-left">{children}</th>,
  td: ({ children }) => <td className="border border-gray-300 px-2 py-1">{children}</td>,
  pre: ({ children }) => (
    <pre className="my-2 overflow-x-auto rounded-lg bg-slate-900 p-3 font-mono text-xs text-slate-100">
      {children}
    </pre>
  ),
  code: ({ className, children }) =>
    className ? (
      <code className={className}>{children}</code>
    ) : (
      <code className="rounded bg-gray-100 px-1 font-mono text-[0.85em]">{children}</code>
    ),
  // Images in Markdown from a CLI are not fetched.
  img: ({ alt }) => <span className="text-gray-500">[{alt || 'image'}]</span>,
};

export function Caret() {
  return (
    <span
      className="ml-0.5 inline-block h-4 w-1.5 animate-pulse bg-gray-500 align-middle"
      aria-hidden="true"
    />
  );
}

export interface ContentRendererProps {
  content: string;
  rawContent?: string | null;
  contentFormat?: string | null;
  streaming?: boolean;
  mode?: 'rich' | 'raw';
}

/** Message text as Markdown, log or plain text; Markdown only once the text has stopped streaming. */
export const ContentRenderer = memo(function ContentRenderer({
  content,
  rawContent,
  contentFormat,
  streaming = false,
  mode = 'rich',
}: ContentRendererProps) {
  const text = normalizeCliText(rawContent || content || '');
  if (!text)
    return streaming ? (
      <span className="text-gray-500">
        Thinking
        <Caret />
      </span>
    ) : null;
  if (mode === 'raw')
    return (
      <pre className="font-mono text-xs whitespace-pre-wrap">
        {text}
        {streaming && <Caret />}
      </pre>
    );
  if (streaming)
    return (
      <div className="whitespace-pre-wrap">
        {text}
        <Caret />
      </div>
    );
  const format = contentFormat || classifyCliText(text);
  if (format === 'log')
    return (
      <pre className="overflow-x-auto rounded-lg bg-slate-900 p-3 font-mono text-xs whitespace-pre-wrap text-slate-100">
        {text}
      </pre>
    );
  if (format === 'markdown')
    return (
      <div className="chat-markdown text-sm">
        <Markdown remarkPlugins={[remarkGfm]} components={markdownComponents} skipHtml>
          {text}
        </Markdown>
      </div>
    );
  return <div className="whitespace-pre-wrap">{text}</div>;
});
