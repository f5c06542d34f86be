import { ContentRenderer } from '../../../components/chat/ContentRenderer';
import { readSkillDocument } from './skillFiles';

/** A SKILL.md read as its title, metadata and numbered sections. */
export function SkillBlueprint({ text }: { text: string }) {
  const doc = readSkillDocument(text);
  return (
    <article className="space-y-3" data-skill-blueprint="">
      <p className="text-xs tracking-wide text-gray-600 uppercase">Skill Blueprint</p>
      <h3 className="flex items-center gap-2 text-lg font-semibold">
        {doc.title}
        <span className="rounded bg-gray-100 px-1 text-xs font-normal">SKILL.md</span>
      </h3>
      {doc.description && <p className="text-sm">{doc.description}</p>}
      {doc.metadata.length > 0 && (
        <ul className="flex flex-wrap gap-1">
          {doc.metadata.map((m) => (
            <li key={m.label} className="rounded-full bg-gray-100 px-2 text-xs">
              {m.label}: {m.value}
            </li>
          ))}
        </ul>
      )}
      {doc.intro && <ContentRenderer content={doc.intro} contentFormat="markdown" />}
      {doc.sections.map((s, i) => (
        <section key={i} className="rounded border p-3">
          <h4 className="font-medium">
            <span className="mr-2 text-gray-500">{String(i + 1).padStart(2, '0')}</span>
            {s.title}
          </h4>
          <ContentRenderer content={s.body} contentFormat="markdown" />
        </section>
      ))}
    </article>
  );
}
