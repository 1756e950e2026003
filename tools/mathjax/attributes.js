// Stands in for mathjax-full's core/MmlTree/Attributes.js with the same behaviour.
// The original chains four objects through prototypes and then adds properties to objects that are
// already prototypes. QJSEngine walks every object shape it knows each time an object becomes a
// prototype or a prototype gains a property, which made that file the larger part of a formula's
// time. Here only the defaults keep a prototype (the global attributes, a prototype already), and
// lookups go through the explicit and inherited values by hand.
'use strict';
Object.defineProperty(exports, '__esModule', {value: true});

const INHERIT = '_inherit_';
exports.INHERIT = INHERIT;

const own = (object, name) => Object.prototype.hasOwnProperty.call(object, name);

class Attributes {
  constructor(defaults, global) {
    this.global = global;
    this.defaults = Object.assign(Object.create(global), defaults);
    this.inherited = {};
    this.attributes = {};
  }

  // What a read through the original chain attributes -> inherited -> defaults -> global gives.
  lookup(name) {
    if (own(this.attributes, name)) return this.attributes[name];
    if (own(this.inherited, name)) return this.inherited[name];
    return this.defaults[name];
  }

  set(name, value) { this.attributes[name] = value; }
  setList(list) { Object.assign(this.attributes, list); }

  get(name) {
    let value = this.lookup(name);
    if (value === INHERIT) value = this.global[name];
    return value;
  }

  getExplicit(name) { return own(this.attributes, name) ? this.attributes[name] : undefined; }

  getList(...names) {
    const values = {};
    for (const name of names) values[name] = this.get(name);
    return values;
  }

  setInherited(name, value) { this.inherited[name] = value; }
  getInherited(name) { return own(this.inherited, name) ? this.inherited[name] : this.defaults[name]; }
  getDefault(name) { return this.defaults[name]; }
  isSet(name) { return own(this.attributes, name) || own(this.inherited, name); }
  hasDefault(name) { return name in this.defaults; }
  getExplicitNames() { return Object.keys(this.attributes); }
  getInheritedNames() { return Object.keys(this.inherited); }
  getDefaultNames() { return Object.keys(this.defaults); }
  getGlobalNames() { return Object.keys(this.global); }
  getAllAttributes() { return this.attributes; }
  getAllInherited() { return this.inherited; }
  getAllDefaults() { return this.defaults; }
  getAllGlobals() { return this.global; }
}
exports.Attributes = Attributes;
