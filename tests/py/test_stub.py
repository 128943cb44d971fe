"""The script API's stub (corvel.pyi, installed beside the module) names exactly corvel.__all__, and
each function in it takes the parameters the module's own function takes; each script-facing
submodule's stub class names exactly the submodule's public members."""

from __future__ import annotations

import ast
import re

import pytest

import corvel
from conftest import module_dir


def stub_tree() -> ast.Module:
    return ast.parse((module_dir() / "corvel.pyi").read_text(encoding="utf-8"))


def public_names(tree: ast.Module) -> list[str]:
    names = []
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.append(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.append(node.target.id)
        elif isinstance(node, ast.Assign):
            names += [t.id for t in node.targets if isinstance(t, ast.Name)]
    return [n for n in names if not n.startswith("_")]


def stub_all(tree: ast.Module) -> list[str]:
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "__all__" for t in node.targets):
            return ast.literal_eval(node.value)
    raise AssertionError("the stub has no __all__")


# What the stub declares beside the script API: the submodules a farm script or a launcher uses, each as
# a variable typed by a class of the module's members, and the one package function outside __all__.
SUBMODULES = ["config", "configcheck", "session_log", "report", "updater", "chain", "_version", "_root"]
OUTSIDE_ALL = ["world_is_loaded"]


def test_the_stub_names_exactly_the_script_api():
    tree = stub_tree()
    names = [n for n in public_names(tree) if n not in SUBMODULES + OUTSIDE_ALL]
    assert sorted(names) == sorted(corvel.__all__)
    assert len(names) == len(set(names)), "a name is in the stub twice"
    assert stub_all(tree) == corvel.__all__


def module_parameters(fn) -> list[str]:
    """Parameter names from the signature line pybind11 writes first in a function's __doc__."""
    first = fn.__doc__.splitlines()[0]
    inside = first[first.index("(") + 1:first.rindex(") ->")]
    params, depth, current = [], 0, ""
    for ch in inside + ",":
        if ch == "," and depth == 0:
            if current.strip() and current.strip() != "*":
                params.append(re.match(r"\s*\**(\w+)", current).group(1))
            current = ""
            continue
        depth += ch in "([{"
        depth -= ch in ")]}"
        current += ch
    return params


FUNCTIONS = {node.name: node for node in stub_tree().body if isinstance(node, ast.FunctionDef)}


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_each_stub_function_takes_the_modules_parameters(name):
    args = FUNCTIONS[name].args
    varargs = [args.vararg] if args.vararg else []
    kwargs = [args.kwarg] if args.kwarg else []
    stub = [a.arg for a in args.posonlyargs + args.args + varargs + args.kwonlyargs + kwargs]
    assert stub == module_parameters(getattr(corvel, name))


def module_defaults(fn) -> dict[str, str]:
    """Parameter name -> the default pybind11 writes for it in the signature line of __doc__."""
    first = fn.__doc__.splitlines()[0]
    inside = first[first.index("(") + 1:first.rindex(") ->")]
    out, depth, current = {}, 0, ""
    for ch in inside + ",":
        if ch == "," and depth == 0:
            m = re.match(r"\s*(\w+)\s*:[^=]*=\s*(.+)$", current)
            if m:
                out[m.group(1)] = m.group(2).strip()
            current = ""
            continue
        depth += ch in "([{"
        depth -= ch in ")]}"
        current += ch
    return out


def test_no_stub_function_hides_its_parameters_behind_keywords():
    # A catch-all **kwargs tells an editor nothing a script may pass, nor what is used when it passes nothing.
    hiding = [name for name, node in FUNCTIONS.items() if node.args.kwarg]
    assert hiding == []


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_each_stub_default_is_the_modules_default(name):
    args = FUNCTIONS[name].args
    positional = args.posonlyargs + args.args
    stub = dict(zip([a.arg for a in positional][len(positional) - len(args.defaults):], args.defaults))
    stub.update({a.arg: d for a, d in zip(args.kwonlyargs, args.kw_defaults) if d is not None})
    module = module_defaults(getattr(corvel, name))
    for param, node in stub.items():
        if not isinstance(node, ast.Constant) or param not in module:
            continue  # an expression or a default the module works out itself
        assert repr(node.value) == module[param] or str(node.value) == module[param].strip("'"), \
            f"{name}({param}=...): the stub says {node.value!r}, the module {module[param]}"


def submodule_classes(tree: ast.Module) -> dict[str, ast.ClassDef]:
    """Submodule name -> the class its stub variable is typed by."""
    classes = {node.name: node for node in tree.body
               if isinstance(node, ast.ClassDef) and node.name.endswith("Module")}
    out = {}
    for node in tree.body:
        if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name) and \
                isinstance(node.annotation, ast.Name) and node.annotation.id in classes:
            out[node.target.id] = classes[node.annotation.id]
    return out


def declared_members(cls: ast.ClassDef) -> dict[str, ast.AST]:
    members = {}
    for node in cls.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            members[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            members[node.target.id] = node
    return members


def stub_parameters(fn: ast.FunctionDef) -> list[str]:
    a = fn.args
    names = [x.arg for x in a.posonlyargs + a.args + ([a.vararg] if a.vararg else []) + a.kwonlyargs
             + ([a.kwarg] if a.kwarg else [])]
    return names


def test_the_stub_declares_the_script_facing_submodules():
    declared = submodule_classes(stub_tree())
    assert sorted(declared) == sorted(SUBMODULES)
    for name in OUTSIDE_ALL:
        assert callable(getattr(corvel, name)) and name not in corvel.__all__


SUBMODULE_MEMBERS = [(sub, member) for sub, cls in submodule_classes(stub_tree()).items()
                     for member in declared_members(cls)]


@pytest.mark.parametrize("sub,member", SUBMODULE_MEMBERS)
def test_each_submodule_member_is_the_modules_own(sub, member):
    module = getattr(corvel, sub)
    assert hasattr(module, member), f"corvel.{sub} has no {member}"
    node = declared_members(submodule_classes(stub_tree())[sub])[member]
    real = getattr(module, member)
    if isinstance(node, ast.FunctionDef):
        assert stub_parameters(node) == module_parameters(real)
    elif isinstance(node, ast.ClassDef):  # a class of the module: its methods, with the module's parameters
        for method in (n for n in node.body if isinstance(n, ast.FunctionDef)):
            assert hasattr(real, method.name), f"corvel.{sub}.{member} has no {method.name}"
            if method.name.startswith("__") and method.name != "__init__":
                continue
            assert stub_parameters(method) == module_parameters(getattr(real, method.name))


@pytest.mark.parametrize("sub", [s for s in SUBMODULES if not s.startswith("_")])
def test_each_public_member_of_a_submodule_is_in_the_stub(sub):
    declared = declared_members(submodule_classes(stub_tree())[sub])
    public = {n for n in dir(getattr(corvel, sub)) if not n.startswith("_")}
    assert sorted(public - set(declared)) == [], f"corvel.{sub} has names its stub lacks"


def test_the_stub_lists_the_chain_tables_keys_and_its_example_is_a_table():
    tree = stub_tree()
    keys = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "_ChainTableKeys")
    declared = list(declared_members(keys))
    # Every key the built-in tables carry, and the one they leave out (a chain with several cities).
    built_in = set()
    for table in ("SOUTHERN", "CENTRAL_CHAIN", "CARTER_CHAIN", "SKELETON_CHAIN"):
        built_in.update(getattr(corvel.chain, table).keys())
    assert set(declared) == built_in | {"hub", "hubs"}
    doc = ast.get_docstring(keys)
    for key in declared:
        assert re.search(rf"^{key} ", doc, re.MULTILINE), f"the key {key} is not described"
    example = ast.literal_eval(doc[doc.index("{"):doc.rindex("}") + 1])
    table = corvel.chain.ChainTable(example)
    assert table["routes"] == {"Polson Wetland": ["Fertile Wilds", "Polson Wetland"]}
    assert table["exits"][("Fertile Wilds", "Polson Wetland")] == (312, 297, "south")
    assert table["restock"]["pharmacy_npc"] == "Apothecary Zoma"
