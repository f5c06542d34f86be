// The lint rule that keeps CLIs named only in their rows. "claude" and "gemini" are CLI ids and
// provider service types alike, so the spelling alone cannot tell a CLI named by hand from a
// service: the type checker can. A literal that spells a CLI passes only where its type is another
// concept's words (a service type: a union with words no CLI has), and a CLI id is a key, never
// text to take apart.
import fs from 'node:fs';
import ts from 'typescript';

const contract = fs.readFileSync(new URL('../src/lib/bridge/contract.gen.ts', import.meta.url), 'utf8');
const union = /export type CliId = ([^;]+);/.exec(contract);
if (!union) throw new Error('src/lib/bridge/contract.gen.ts names no CliId: run scripts/contract');
export const cliIds = union[1].match(/'[^']+'/g).map((quoted) => quoted.slice(1, -1));
const isCliIdText = (value) => typeof value === 'string' && cliIds.includes(value);

function constituents(type) {
  return (type.isUnion() ? type.types : [type]).filter(
    (t) => !(t.flags & (ts.TypeFlags.Undefined | ts.TypeFlags.Null)),
  );
}

/** A CLI id by type: every part is a CLI id's literal. */
export function isCliType(type) {
  const parts = constituents(type);
  return parts.length > 0 && parts.every((t) => t.isStringLiteral() && cliIds.includes(t.value));
}

// Another concept's words: literals only, and not only the CLI ids' spellings (a plain
// 'claude' | 'gemini' is the CLIs named by hand).
function otherConcept(type) {
  const parts = constituents(type);
  if (parts.length === 0 || !parts.every((t) => t.isStringLiteral())) return false;
  return parts.some((t) => !cliIds.includes(t.value));
}

const ask = 'ask its row in lib/clis (cliRow, cliHas, clisWith, CLI_IDS, firstCli)';

export const cliIdRule = {
  meta: {
    type: 'problem',
    schema: [{ type: 'string' }],
    messages: {
      named: `A CLI named by hand ('{{id}}'): ${ask}{{see}}`,
      asText: `A CLI id is a key, not text: compare rows or ask them (lib/clis), never take the id apart{{see}}`,
    },
  },
  create(context) {
    const see = context.options[0] ?? '';
    const services = context.sourceCode.parserServices;
    if (!services?.program) return {};
    const checker = services.program.getTypeChecker();
    const typeOf = (node) => checker.getTypeAtLocation(services.esTreeNodeToTSNodeMap.get(node));

    // The type a literal must fit where it stands: the other side of a comparison or a switch,
    // else what the checker expects there.
    function expected(node) {
      const parent = node.parent;
      if (parent.type === 'BinaryExpression' && /^[!=]==?$/.test(parent.operator))
        return typeOf(parent.left === node ? parent.right : parent.left);
      if (parent.type === 'SwitchCase') return typeOf(parent.parent.discriminant);
      return checker.getContextualType(services.esTreeNodeToTSNodeMap.get(node));
    }

    return {
      Literal(node) {
        if (!isCliIdText(node.value)) return;
        const parent = node.parent;
        // A module's path, a table's key, a type's literal (the type rules below) are no CLI named.
        if (
          /^(Import|Export(All|Named))Declaration$|^ImportExpression$/.test(parent.type) ||
          ((parent.type === 'Property' || parent.type === 'TSPropertySignature') &&
            parent.key === node &&
            !parent.computed) ||
          parent.type === 'TSLiteralType'
        )
          return;
        const type = expected(node);
        if (type && otherConcept(type)) return;
        context.report({ node, messageId: 'named', data: { id: node.value, see } });
      },
      TemplateLiteral(node) {
        if (node.expressions.length === 0 && isCliIdText(node.quasis[0].value.cooked))
          context.report({ node, messageId: 'named', data: { id: node.quasis[0].value.cooked, see } });
      },
      MemberExpression(node) {
        if (node.object.type === 'Super' || !isCliType(typeOf(node.object))) return;
        context.report({ node, messageId: 'asText', data: { see } });
      },
      // A CLI id read by a pattern: /^gem/.test(id), 'gemini'.includes(id).
      CallExpression(node) {
        const callee = node.callee;
        if (callee.type !== 'MemberExpression' || callee.computed) return;
        if (!/^(test|exec|match|search|includes|startsWith|endsWith|indexOf)$/.test(callee.property.name))
          return;
        if (node.arguments.some((a) => a.type !== 'SpreadElement' && isCliType(typeOf(a)))) {
          const object = typeOf(callee.object);
          if (!checker.isArrayType(object) && !checker.isTupleType(object) && !isCliType(object))
            context.report({ node, messageId: 'asText', data: { see } });
        }
      },
    };
  },
};
