// The lint rule that keeps some bridge calls in their owners. It asks the type checker where the
// method a member names is declared, so the call is found under any spelling: bridge.x, kit.bridge.x,
// a destructured x, or bridge[key] where the key may be x.

const BRIDGE = /\/src\/lib\/bridge\/[^/]+\.ts$/;

export const bridgeCallRule = {
  meta: {
    type: 'problem',
    schema: [
      {
        type: 'object',
        properties: { methods: { type: 'array', items: { type: 'string' } }, message: { type: 'string' } },
        additionalProperties: false,
      },
    ],
    messages: { outside: '{{message}} ({{method}})' },
  },
  create(context) {
    const { methods = [], message = '' } = context.options[0] ?? {};
    const services = context.sourceCode.parserServices;
    if (!services?.program) return {};
    const checker = services.program.getTypeChecker();
    const tsNode = (node) => services.esTreeNodeToTSNodeMap.get(node);

    // The bridge's own method of that name on `objectNode`'s type, if it is one. A method the
    // contract's table derives has no declaration of its own: its object's is the bridge's.
    const inBridge = (symbol) =>
      Boolean(symbol?.declarations?.some((d) => BRIDGE.test(d.getSourceFile().fileName)));
    const bridgeMethod = (objectNode, name) => {
      if (!methods.includes(name)) return false;
      const type = checker.getTypeAtLocation(tsNode(objectNode));
      const property = checker.getPropertyOfType(type, name);
      if (!property) return false;
      if (property.declarations?.length) return inBridge(property);
      return inBridge(type.symbol) || inBridge(type.aliasSymbol);
    };
    const namesOf = (keyNode) => {
      const type = checker.getTypeAtLocation(tsNode(keyNode));
      return (type.isUnion() ? type.types : [type]).filter((t) => t.isStringLiteral()).map((t) => t.value);
    };
    const report = (node, method) =>
      context.report({ node, messageId: 'outside', data: { message, method } });

    return {
      MemberExpression(node) {
        const names = node.computed
          ? namesOf(node.property)
          : node.property.type === 'Identifier'
            ? [node.property.name]
            : [];
        const hit = names.find((name) => bridgeMethod(node.object, name));
        if (hit) report(node, hit);
      },
      // const { x } = bridge
      VariableDeclarator(node) {
        if (node.id.type !== 'ObjectPattern' || !node.init) return;
        for (const p of node.id.properties)
          if (
            p.type === 'Property' &&
            !p.computed &&
            p.key.type === 'Identifier' &&
            bridgeMethod(node.init, p.key.name)
          )
            report(p, p.key.name);
      },
    };
  },
};
