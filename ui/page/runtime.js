// The page runtime: applies the framework's patch batches to the DOM node by
// node and reports user input back. The framework keeps the virtual tree; this
// file only mirrors it. No markup is ever parsed: every text is a text node and
// no attribute value is evaluated.
//
// Host -> page:  window.twkReceive(batch)         {"patches":[...],"scripts":[...],"ack":n}
//                window.twkNativeDrag(drag)       {"kind","x","y","seq"}: a file drag the
//                                                 window took before the engine saw it
// Page -> host:  one JSON text per message, through the WebKit message handler
//                "twk", or window.twkPipeSend in a browser test.
(function () {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const root = document.getElementById('twk-root');
  const nodes = new Map([[0, root]]);   // id -> DOM node
  const idOf = new WeakMap();           // DOM node -> id
  const listeners = new Map();          // id -> Map(kind -> {prevent, stop})
  // Typing races the round trip: a batch rendered before the host saw the
  // latest input of a field would write an old value over newer keystrokes.
  // Every input message carries a number; each batch says up to which number
  // the host had taken input when it was rendered ("ack"). A field's value is
  // written only by a batch that has seen that field's latest input.
  let inputSeq = 0;
  const lastInput = new WeakMap();      // field -> number of its latest input message

  // Names through which a value would be run as script or parsed as markup:
  // inline handlers (onclick...), innerHTML and the like. Listeners are
  // declared with 'listen'; structure only ever comes as create/text ops.
  const MARKUP_PROPS = new Set(['innerhtml', 'outerhtml', 'srcdoc']);
  function isCodeName(name) {
    const n = String(name).toLowerCase();
    return n.startsWith('on') || MARKUP_PROPS.has(n);
  }
  // A javascript: URL runs when followed, whatever the navigation policy.
  const URL_ATTRS = new Set(['href', 'src', 'action', 'formaction', 'xlink:href']);
  function isScriptUrl(name, value) {
    if (!URL_ATTRS.has(String(name).toLowerCase())) return false;
    // URL parsing drops leading controls/spaces and tabs/newlines anywhere.
    const v = String(value).replace(/[\u0000-\u0020]/g, '').toLowerCase();
    return v.startsWith('javascript:');
  }

  function post(message) {
    const text = JSON.stringify(message);
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.twk) {
      handlers.twk.postMessage(text);
    } else if (typeof window.twkPipeSend === 'function') {
      window.twkPipeSend(text);
    }
  }

  // Drops the ids of a removed subtree so that nothing refers to it any more.
  function forget(node) {
    const stack = [node];
    while (stack.length > 0) {
      const n = stack.pop();
      const id = idOf.get(n);
      if (id !== undefined) {
        nodes.delete(id);
        listeners.delete(id);
        idOf.delete(n);
      }
      for (let c = n.firstChild; c !== null; c = c.nextSibling) stack.push(c);
    }
  }

  function place(p, isMove) {
    const parent = nodes.get(p.parent);
    const node = nodes.get(p.id);
    if (parent === undefined || node === undefined) return;
    let before = p.before === undefined || p.before === null || p.before === 0
      ? null : nodes.get(p.before);
    if (before === undefined || (before !== null && before.parentNode !== parent)) before = null;
    if (isMove && node.isConnected && parent.isConnected) moveKeepingState(parent, node, before);
    else parent.insertBefore(node, before);
  }

  // A keyed move must not cost the moved subtree its focus or caret. Where the
  // engine has an atomic move (moveBefore) it keeps them itself; otherwise the
  // focused element and its selection are put back after the reinsert.
  function moveKeepingState(parent, node, before) {
    if (typeof parent.moveBefore === 'function') {
      try {
        parent.moveBefore(node, before);
        return;
      } catch (e) {
        // Not movable atomically here: fall back to a reinsert.
      }
    }
    const active = document.activeElement;
    const inside = active !== null && active !== document.body && node.contains(active);
    let selection = null;
    if (inside) {
      try {
        selection = [active.selectionStart, active.selectionEnd, active.selectionDirection];
      } catch (e) {
        selection = null;
      }
    }
    const scroll = node.scrollTop;
    parent.insertBefore(node, before);
    if (scroll) node.scrollTop = scroll;
    if (inside && document.activeElement !== active) {
      active.focus({ preventScroll: true });
      if (selection !== null && selection[0] !== null) {
        try {
          active.setSelectionRange(selection[0], selection[1], selection[2]);
        } catch (e) {
          // Not a text field.
        }
      }
    }
  }

  function focusAnswer(p) {
    const node = nodes.get(p.id);
    let ok = false;
    if (node !== undefined && typeof node.focus === 'function') {
      try {
        node.focus();
        ok = document.activeElement === node;
      } catch (e) {
        ok = false;
      }
    }
    post({ type: 'focus', req: p.req, ok: ok });
  }

  function applyOp(p, ack) {
    switch (p.op) {
      case 'create': {
        const el = p.ns === 'svg' ? document.createElementNS(SVG_NS, p.tag) : document.createElement(p.tag);
        nodes.set(p.id, el);
        idOf.set(el, p.id);
        break;
      }
      case 'text': {
        const t = document.createTextNode(p.text);
        nodes.set(p.id, t);
        idOf.set(t, p.id);
        break;
      }
      case 'set_attr': {
        const el = nodes.get(p.id);
        if (el === undefined || p.id === 0 || isCodeName(p.name) || isScriptUrl(p.name, p.value)) break;
        el.setAttribute(p.name, p.value);
        break;
      }
      case 'remove_attr': {
        const el = nodes.get(p.id);
        if (el !== undefined && p.id !== 0) el.removeAttribute(p.name);
        break;
      }
      case 'set_prop': {
        const el = nodes.get(p.id);
        if (el === undefined || p.id === 0 || isCodeName(p.name) || isScriptUrl(p.name, p.value)) break;
        if (p.name === 'value' && typeof ack === 'number') {
          const pending = lastInput.get(el);
          if (pending !== undefined && pending > ack) break;  // the field holds newer text
        }
        // Writing an unchanged value would move the caret to the end.
        if (el[p.name] !== p.value) el[p.name] = p.value;
        break;
      }
      case 'set_text': {
        const t = nodes.get(p.id);
        if (t !== undefined && t.nodeValue !== p.text) t.nodeValue = p.text;
        break;
      }
      case 'insert':
        place(p, false);
        break;
      case 'move':
        place(p, true);
        break;
      case 'remove': {
        const n = nodes.get(p.id);
        if (n !== undefined && p.id !== 0) {
          n.remove();
          forget(n);
        }
        break;
      }
      case 'listen': {
        if (!nodes.has(p.id)) break;
        let kinds = listeners.get(p.id);
        if (kinds === undefined) {
          kinds = new Map();
          listeners.set(p.id, kinds);
        }
        kinds.set(p.event, { prevent: p.prevent === undefined ? false : p.prevent, stop: p.stop === true });
        break;
      }
      case 'unlisten': {
        const kinds = listeners.get(p.id);
        if (kinds !== undefined) kinds.delete(p.event);
        break;
      }
      case 'focus':
        focusAnswer(p);
        break;
      default:
        break;
    }
  }

  window.twkReceive = function (batch) {
    for (const p of batch.patches || []) {
      try {
        applyOp(p, batch.ack);
      } catch (e) {
        // One bad op must not leave the rest of the batch unapplied.
      }
    }
    for (const s of batch.scripts || []) {
      try {
        (new Function(s))();
      } catch (e) {
        // Fire-and-forget: a failing script does not stop the next one.
      }
    }
  };

  // The innermost node with an id at or above `node`, inside the mount point.
  function ownedTarget(node) {
    for (let n = node; n !== null && n !== undefined; n = n.parentNode) {
      if (n === root) return undefined;
      const id = idOf.get(n);
      if (id !== undefined) return id;
    }
    return undefined;
  }

  // Walks the listeners of `kind` from the target up to the mount point and
  // decides preventDefault and stopPropagation as declared at render time.
  // Also names the innermost node that listens (`listener`).
  function route(kind, targetId, key) {
    const result = { matched: false, prevent: false, stop: false, listener: null };
    for (let n = nodes.get(targetId); n !== undefined && n !== null && n !== root; n = n.parentNode) {
      const id = idOf.get(n);
      if (id === undefined) continue;
      const kinds = listeners.get(id);
      const l = kinds === undefined ? undefined : kinds.get(kind);
      if (l === undefined) continue;
      if (!result.matched) result.listener = n;
      result.matched = true;
      if (l.prevent === true) {
        result.prevent = true;
      } else if (Array.isArray(l.prevent) && kind === 'keydown' && l.prevent.indexOf(key) >= 0) {
        result.prevent = true;
      }
      if (l.stop) {
        result.stop = true;
        break;
      }
    }
    return result;
  }

  // The key's name. WebKitGTK names Shift+Tab (the keyboard's ISO_Left_Tab)
  // "Unidentified"; its physical key tells what it is.
  function keyName(e) {
    return e.key === 'Unidentified' && e.code === 'Tab' ? 'Tab' : e.key;
  }

  function onEvent(e) {
    const kind = e.type;
    const target = ownedTarget(e.target);
    if (target === undefined) return;
    const r = route(kind, target, kind === 'keydown' ? keyName(e) : undefined);
    if (r.prevent) e.preventDefault();
    if (r.stop) e.stopPropagation();
    if (!r.matched) return;
    // A wheel goes to the element that listens: the ones under the pointer
    // (rows that the wheel scrolls in and out) may be gone from the tree by
    // the time the message is read.
    const message = { type: 'event', event: kind, target: kind === 'wheel' ? idOf.get(r.listener) : target };
    if (kind === 'input') {
      message.value = typeof e.target.value === 'string' ? e.target.value : '';
      message.seq = ++inputSeq;
      lastInput.set(e.target, message.seq);
    } else if (kind === 'keydown') {
      message.key = keyName(e);
      message.shift = e.shiftKey;
      message.height = r.listener.clientHeight;
    } else if (kind === 'wheel') {
      // In pixels, whatever unit the engine gave (lines of 40 px, pages).
      const unit = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? r.listener.clientHeight : 1;
      message.dy = e.deltaY * unit;
      message.height = r.listener.clientHeight;
    } else if (kind === 'dragenter' || kind === 'dragover' || kind === 'dragleave' || kind === 'drop') {
      message.paths = [];
    }
    post(message);
  }

  function onScroll(e) {
    const el = e.target;
    const id = idOf.get(el);
    if (id === undefined) return;
    const kinds = listeners.get(id);
    if (kinds === undefined || !kinds.has('scroll')) return;
    post({ type: 'event', event: 'scroll', target: id, top: el.scrollTop, height: el.clientHeight });
  }

  for (const kind of ['click', 'input', 'keydown', 'dragenter', 'dragover', 'dragleave', 'drop']) {
    document.addEventListener(kind, onEvent, true);
  }
  // Not passive, so that a wheel listener can prevent the scroll.
  document.addEventListener('wheel', onEvent, { capture: true, passive: false });
  document.addEventListener('scroll', onScroll, true);

  // Tab order. The page is the whole application, so Tab never leaves it:
  // left to the engine, Tab from the last control (Shift+Tab from the first)
  // would hand the focus to the window itself, a stop that shows no ring and
  // where no key acts. The page moves the focus itself, alike in every
  // engine, over the same Tab stops as the dialogs' focus trap (which uses
  // these functions); a Tab whose default action a handler prevented is left
  // to that handler.

  // The Tab stops inside `scope`, in document order: links with an address,
  // form controls and elements given a tabindex, minus the ones that are
  // disabled, out of the Tab order (a negative tabindex, like the unchosen
  // options of a radio group) or not rendered.
  function tabStops(scope) {
    return Array.prototype.filter.call(
      scope.querySelectorAll('a[href],button,input,select,textarea,[tabindex]'),
      (e) => e.tabIndex >= 0 && !e.matches(':disabled') && e.offsetParent !== null);
  }

  // Where Tab (Shift+Tab when `back`) goes inside `scope`: the first stop after
  // the focused control in document order (the last one before it), round to
  // the first (the last) at the end. The focused element need not be a stop
  // itself (an option that an arrow key left out of the Tab order, a control
  // just disabled). A radio group is one control: its options are passed
  // over. With the focus on the scope itself or outside it, Tab goes to the
  // first stop and Shift+Tab to the last. null when the scope has no stop.
  function tabTarget(scope, back) {
    const stops = tabStops(scope);
    if (stops.length === 0) return null;
    const active = document.activeElement;
    if (active === null || active === scope || !scope.contains(active)) {
      return back ? stops[stops.length - 1] : stops[0];
    }
    const group = active.closest('[role="radiogroup"]');
    const others = group !== null && scope.contains(group) ? stops.filter((s) => !group.contains(s)) : stops;
    if (others.length === 0) return stops[0];
    const side = back ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING;
    const beyond = others.filter((s) => (active.compareDocumentPosition(s) & side) !== 0);
    if (back) return beyond.length > 0 ? beyond[beyond.length - 1] : others[others.length - 1];
    return beyond.length > 0 ? beyond[0] : others[0];
  }

  window.twkTabStops = tabStops;
  window.twkTabTarget = tabTarget;

  // While a modal dialog is open, its panel is all the page there is.
  function onTab(e) {
    if (keyName(e) !== 'Tab' || e.defaultPrevented || e.isComposing || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    const dialog = root.querySelector('[aria-modal="true"]');
    const target = tabTarget(dialog !== null ? dialog : root, e.shiftKey);
    if (target !== null) target.focus({ focusVisible: true });
  }
  window.addEventListener('keydown', onTab);

  // File drags from the desktop never reach the engine; the window reports
  // them here with the pointer position, and the event goes the usual way.
  // The host adds the native paths to the message (they may not be text).
  let lastDragTarget;
  window.twkNativeDrag = function (drag) {
    let target;
    if (typeof drag.x === 'number' && typeof drag.y === 'number') {
      target = ownedTarget(document.elementFromPoint(drag.x, drag.y));
    }
    if (target === undefined || !nodes.has(target)) target = lastDragTarget;
    if (target === undefined || !nodes.has(target)) return;
    lastDragTarget = drag.kind === 'dragleave' || drag.kind === 'drop' ? undefined : target;
    const r = route(drag.kind, target, undefined);
    if (!r.matched) return;
    post({ type: 'event', event: drag.kind, target: target, paths: [], native: drag.seq });
  };

  post({ type: 'ready' });
})();
