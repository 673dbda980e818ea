<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>tervaneClass</name>
    <message>
        <source>RUV</source>
        <translation>RUV</translation>
    </message>
    <message>
        <source>language(&amp;L)</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>english</source>
        <translation>英文</translation>
    </message>
</context>
</TS>
