<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>could_connect_widget</name>
    <message>
        <source>Input the 4g sky terminal device id number!</source>
        <translation>请输入4G天空端的设备ID号！</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>download_view</name>
    <message>
        <source>download interface</source>
        <translation>下载界面</translation>
    </message>
</context>
<context>
    <name>realtime_view</name>
    <message>
        <source>superposition</source>
        <translation>叠加</translation>
    </message>
</context>
<context>
    <name>tavrin_widget</name>
    <message>
        <source>auto connect...</source>
        <translation>自动连接...</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>tervane</name>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>joystick</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>tavrin</source>
        <translation>tavrin直连</translation>
    </message>
    <message>
        <source>4G cloud</source>
        <translation>4G云端</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Upload Config</source>
        <translation>上传配置</translation>
    </message>
</context>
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
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
</context>
</TS>
