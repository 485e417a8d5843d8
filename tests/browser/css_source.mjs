// The stylesheet's source against what a web engine kept of it. Plain functions
// without imports: the Chromium test imports them, and the WebKitGTK window test
// (tests/window) runs this file's text inside the page itself.

export function stripComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, '');
}

// Splits at `sep` outside strings and parentheses.
export function splitTop(text, sep) {
  const parts = [];
  let depth = 0;
  let quote = null;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quote) {
      if (ch === '\\') i++;
      else if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === '(') depth++;
    else if (ch === ')') depth--;
    else if (ch === sep && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

export function squash(s) {
  return s.replace(/\s+/g, ' ').trim();
}

function parseDeclarations(body) {
  return splitTop(body, ';')
    .map(squash)
    .filter(Boolean)
    .map((d) => {
      const colon = d.indexOf(':');
      let value = d.slice(colon + 1).trim();
      const important = /!\s*important$/i.test(value);
      if (important) value = value.replace(/!\s*important$/i, '').trim();
      return { property: d.slice(0, colon).trim().toLowerCase(), value, important };
    });
}

// A flat list of rules in source order, { context, prelude, declarations }, where
// context names the enclosing at-rules. Enough for this stylesheet: no nesting
// inside style rules, no at-statements without a block.
export function parseSource(text) {
  const rules = [];
  const walk = (src, context) => {
    let i = 0;
    while (i < src.length) {
      const open = src.indexOf('{', i);
      if (open === -1) break;
      const prelude = squash(src.slice(i, open));
      let depth = 1;
      let j = open + 1;
      for (; depth > 0; j++) {
        if (src[j] === '{') depth++;
        else if (src[j] === '}') depth--;
      }
      const body = src.slice(open + 1, j - 1);
      if (/^@(media|starting-style|keyframes)/.test(prelude)) {
        rules.push({ context, prelude, declarations: null });
        walk(body, [...context, prelude]);
      } else {
        rules.push({ context, prelude, declarations: parseDeclarations(body) });
      }
      i = j;
    }
  };
  walk(stripComments(text), []);
  return rules;
}

// Engines write "*::before" as "::before": the universal selector is implied.
export function normaliseSelector(prelude) {
  return splitTop(prelude, ',').map((s) => squash(s).replace(/^\*(?=:)/, '')).join(', ');
}

// What the engine's rule is expected to be called.
export function sourceKey(rule) {
  const p = rule.prelude;
  if (p.startsWith('@')) return squash(p);
  if (rule.context.at(-1)?.startsWith('@keyframes')) {
    return { from: '0%', to: '100%' }[p] ?? p;
  }
  return normaliseSelector(p);
}

// Runs in the page: the CSSOM of the first style sheet as the same flat list,
// each rule's declarations looked up by the source's property names (`wanted`,
// one list per rule).
export function readCssom(wanted) {
  const out = [];
  const walk = (list) => {
    for (const rule of list) {
      let key;
      if (rule instanceof CSSMediaRule) key = '@media ' + rule.media.mediaText;
      else if (typeof CSSStartingStyleRule !== 'undefined' && rule instanceof CSSStartingStyleRule) {
        key = '@starting-style';
      } else if (rule instanceof CSSKeyframesRule) key = '@keyframes ' + rule.name;
      else if (rule instanceof CSSKeyframeRule) key = rule.keyText;
      else if (rule instanceof CSSStyleRule) key = rule.selectorText.replace(/(^|, )\*(?=:)/g, '$1');
      else key = rule.cssText.slice(0, 40);
      const entry = { key, declarations: null };
      if (rule.style) {
        entry.declarations = (wanted[out.length] ?? []).map((p) => ({
          value: rule.style.getPropertyValue(p),
          priority: rule.style.getPropertyPriority(p),
        }));
      }
      out.push(entry);
      if (rule.cssRules && !(rule instanceof CSSStyleRule)) walk(rule.cssRules);
    }
  };
  walk(document.styleSheets[0].cssRules);
  return out;
}

export function wantedProperties(source) {
  return source.map((r) => (r.declarations ?? []).map((d) => d.property));
}

// Every rule the engine lost or renamed, every declaration it dropped (unless
// its property is in `expectedDrops`) and every !important it lost, by name.
export function compareWithCssom(source, cssom, expectedDrops) {
  const problems = [];
  if (cssom.length !== source.length) {
    problems.push(`rule count: source ${source.length}, engine ${cssom.length}`);
  }
  source.forEach((rule, i) => {
    const kept = cssom[i];
    const key = sourceKey(rule);
    if (!kept || kept.key !== key) {
      problems.push(`rule ${i}: source "${key}" but the engine has "${kept?.key}"`);
      return;
    }
    (rule.declarations ?? []).forEach((d, k) => {
      const name = `${key} { ${d.property}: ${d.value}${d.important ? ' !important' : ''} }`;
      const got = kept.declarations[k];
      if (got.value === '') {
        if (!expectedDrops.has(d.property)) problems.push(`dropped: ${name}`);
      } else if ((got.priority === 'important') !== d.important) {
        problems.push(`priority lost: ${name}`);
      }
    });
  });
  return problems;
}
