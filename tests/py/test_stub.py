"""The script API's stub (corvel.pyi, installed beside the module) names exactly corvel.__all__, and
each function in it takes the parameters the module's own function takes."""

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


def test_the_stub_names_exactly_the_script_api():
    tree = stub_tree()
    names = public_names(tree)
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
